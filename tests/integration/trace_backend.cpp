/*
 * Wraps the handle that the inner backend opens, so that calls go on to it while chosen ones leave
 * a trace in the backend: commands and cancels as events, packets with data as a count. The
 * control path asks the backend for its switches as requests come in, so a test can change them
 * while a handle is open. The handle keeps only a reference to the backend, which must outlive it.
 */
#include "trace_backend.h"

#include "device/control_records.h"

namespace {

class CTraceHandle : public IUsbHandle {
public:
    CTraceHandle(std::unique_ptr<IUsbHandle> inner, CTraceBackend& trace)
        : m_inner(std::move(inner)), m_trace(trace) {}

    bool GetDeviceDescriptor(std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) override {
        return m_inner->GetDeviceDescriptor(d);
    }
    bool IsReady() override { return m_inner->IsReady(); }
    bool OpenPipes() override { return m_inner->OpenPipes(); }
    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint8_t* data, std::size_t length, std::size_t* actual) override {
        // Returns before the inner handle is called, so data and actual stay as the caller left
        // them.
        if (request == REQ_GET_STATUS && m_trace.FailsStatusPolls()) {
            return false;
        }
        if (request != REQ_GET_STATE) {
            return m_inner->ControlIn(request, value, index, data, length, actual);
        }
        // Kept before the transfer, so a state request that then fails is in the events too.
        if (m_trace.TracesStates()) {
            m_trace.Add("state");
        }
        const bool ok = m_inner->ControlIn(request, value, index, data, length, actual);
        // Only the first byte of a successful answer is replaced, and actual stays as the inner
        // handle left it. State 0 is already a forced answer; only negative values leave the
        // monitor's own.
        if (ok && m_trace.StateAnswer() >= 0 && data != nullptr && length > 0) {
            data[0] = EncodeDeviceState(m_trace.StateAnswer());
        }
        return ok;
    }
    bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const std::uint8_t* data, std::size_t length) override {
        if (request == REQ_SEND_CMD) {
            m_trace.Add("cmd " + std::to_string(value));
        }
        return m_inner->ControlOut(request, value, index, data, length);
    }
    CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned ms) override {
        CUsbReadResult result = m_inner->ReadPacket(buffer, size, ms);
        if (result.outcome == EUsbRead::Data && result.length != 0) {
            m_trace.CountPacket();
        }
        return result;
    }
    void CancelRead() override {
        m_trace.Add("cancel");
        m_inner->CancelRead();
    }
    void CancelTransfers() override { m_inner->CancelTransfers(); }
    bool WritePacket(const std::uint8_t* data, std::size_t length) override {
        return m_inner->WritePacket(data, length);
    }
    bool ResetPipe(EUsbPipe pipe) override { return m_inner->ResetPipe(pipe); }
    bool ResetDevice() override { return m_inner->ResetDevice(); }

private:
    std::unique_ptr<IUsbHandle> m_inner;
    CTraceBackend& m_trace;
};

} // namespace

std::unique_ptr<IUsbHandle> CTraceBackend::Open(const std::string& path, EUsbOpenError* error) {
    std::unique_ptr<IUsbHandle> inner = m_inner.Open(path, error);
    // A failed open stays null instead of becoming a wrapper around nothing, so callers can still
    // test the result.
    if (inner == nullptr) {
        return nullptr;
    }
    return std::make_unique<CTraceHandle>(std::move(inner), *this);
}

std::vector<std::string> CTraceBackend::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied under the lock, so a test can walk its list while other threads go on adding.
    return m_events;
}

void CTraceBackend::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

void CTraceBackend::Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
}
