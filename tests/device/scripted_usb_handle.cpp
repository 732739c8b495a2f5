/*
 * Plays back a script in place of a monitor and keeps what was sent to it. The test queues read
 * outcomes and sets control answers, the bus side consumes them through the IUsbHandle methods,
 * and the test then inspects copies of the recorded traffic. One mutex covers script and records,
 * and no call waits while holding it.
 */
#include "scripted_usb_handle.h"

#include <algorithm>

void CScriptedUsbHandle::QueueRead(EUsbRead outcome, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reads.push_back({outcome, std::move(bytes)});
}

void CScriptedUsbHandle::AnswerControl(std::uint8_t request, std::vector<std::uint8_t> answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    // An answer is not used up: it serves each later request with this number until another
    // replaces it.
    m_answers[request] = std::move(answer);
}

void CScriptedUsbHandle::SetDeviceResetWorks(bool works) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bResetWorks = works;
}

std::vector<CScriptedControl> CScriptedUsbHandle::Controls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controls;
}

std::vector<std::vector<std::uint8_t>> CScriptedUsbHandle::Writes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writes;
}

int CScriptedUsbHandle::PipeResets(EUsbPipe pipe) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return pipe == EUsbPipe::In ? m_nInResets : m_nOutResets;
}

int CScriptedUsbHandle::DeviceResets() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nDeviceResets;
}

bool CScriptedUsbHandle::GetDeviceDescriptor(
    std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) {
    std::fill(std::begin(descriptor), std::end(descriptor), 0);
    return false; // the emulated bus takes descriptors from its sysfs record
}

bool CScriptedUsbHandle::ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                   std::uint8_t* data, std::size_t length, std::size_t* actual) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_answers.find(request);
    if (it == m_answers.end()) {
        // A request without an answer fails, leaves actual untouched and is not recorded.
        return false;
    }
    // A 4-byte answer to an 8-byte request fills and reports 4 bytes; the rest of the buffer stays
    // as it was.
    const std::size_t n = std::min(length, it->second.size());
    std::copy_n(it->second.begin(), n, data);
    if (actual) {
        *actual = n;
    }
    m_controls.push_back({true, request, value, index, {data, data + n}});
    return true;
}

bool CScriptedUsbHandle::ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                    const std::uint8_t* data, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_controls.push_back({false, request, value, index, {data, data + length}});
    return true;
}

CUsbReadResult CScriptedUsbHandle::ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_reads.empty()) {
        // An empty script answers at once, without using the time limit.
        return {EUsbRead::Nothing, 0};
    }
    CRead next = std::move(m_reads.front());
    m_reads.pop_front();
    // A packet longer than the buffer is cut, and its tail is lost because the entry has already
    // left the queue.
    const std::size_t n = std::min(size, next.bytes.size());
    std::copy_n(next.bytes.begin(), n, buffer);
    // Only a Data outcome reports a size, even if bytes were queued with another outcome.
    return {next.outcome, next.outcome == EUsbRead::Data ? n : 0};
}

bool CScriptedUsbHandle::WritePacket(const std::uint8_t* data, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_writes.emplace_back(data, data + length);
    return true;
}

bool CScriptedUsbHandle::ResetPipe(EUsbPipe pipe) {
    std::lock_guard<std::mutex> lock(m_lock);
    ++(pipe == EUsbPipe::In ? m_nInResets : m_nOutResets);
    return true;
}

bool CScriptedUsbHandle::ResetDevice() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Counted before the scripted result is given, so failed resets show up too.
    ++m_nDeviceResets;
    return m_bResetWorks;
}
