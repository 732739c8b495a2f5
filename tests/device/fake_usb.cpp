/*
 * Answers USB calls from monitor records in memory and notes the control requests made. The
 * backend owns the monitors and one mutex, which guards them and the read and cancel counters;
 * handles keep references to both, so the backend must outlive them. Control transfers run the
 * test's hook and are then recorded, while reads only wait on the shared condition variable. The
 * cancel counter belongs to the backend, so a cancel on one handle reaches reads on the others
 * too.
 */
#include "fake_usb.h"

#include <algorithm>
#include <chrono>

class CFakeBackend::CHandle : public IUsbHandle {
public:
    CHandle(CFakeBackend& owner, CFakeMonitor& m) : m_owner(owner), m_m(m) {}

    bool GetDeviceDescriptor(std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        d[0] = 18;
        d[1] = 1;
        // The product number goes low byte first, as USB descriptors store it: 0x1234 becomes
        // 0x34, 0x12.
        d[10] = static_cast<std::uint8_t>(m_m.productId);
        d[11] = static_cast<std::uint8_t>(m_m.productId >> 8);
        return true;
    }
    bool IsReady() override { return true; }
    bool OpenPipes() override { return true; }
    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint8_t* data, std::size_t length, std::size_t* actual) override {
        CFakeControl c{true, request, value, index, std::vector<std::uint8_t>(length, 0)};
        bool ok = Control(c, data);
        std::size_t carried = length;
        {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            // Read only after Control has returned, because Control takes the same non-recursive
            // mutex. With length 8 and inBytes 5 the hook is still asked for 8 bytes, but the
            // caller is told 5.
            carried = std::min(length, m_m.inBytes);
        }
        if (actual != nullptr) {
            *actual = ok ? carried : 0;
        }
        return ok;
    }
    bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const std::uint8_t* data, std::size_t length) override {
        CFakeControl c{false, request, value, index,
                       std::vector<std::uint8_t>(data, data + length)};
        return Control(c, nullptr);
    }
    CUsbReadResult ReadPacket(std::uint8_t*, std::size_t, unsigned timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_owner.m_lock);
        // Only cancels made after this point count for this read; earlier ones are already in the
        // snapshot.
        std::uint64_t seen = m_owner.m_cancels;
        if (!m_owner.m_bMissFirstCancel) {
            m_owner.m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_owner.m_cancels != seen; });
            return {EUsbRead::Nothing, 0};
        }
        ++m_owner.m_nWaitingReads;
        // Wakes WaitForRead, which can go on only once the wait below lets go of the mutex, so by
        // then this read really is waiting.
        m_owner.m_cond.notify_all();
        bool cancelled = m_owner.m_cond.wait_for(lock, std::chrono::milliseconds(READ_GIVE_UP_MS),
                                                 [&] { return m_owner.m_cancels >= seen + 2; });
        --m_owner.m_nWaitingReads;
        if (!cancelled) {
            ++m_owner.m_nAbandonedReads;
        }
        return {EUsbRead::Nothing, 0};
    }
    void CancelRead() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        ++m_owner.m_cancels;
        m_owner.m_cond.notify_all();
    }
    void CancelTransfers() override {} // its control transfers answer at once
    bool WritePacket(const std::uint8_t*, std::size_t) override { return true; }
    bool ResetPipe(EUsbPipe) override { return true; }
    bool ResetDevice() override { return true; }

private:
    bool Control(CFakeControl& c, std::uint8_t* inData) {
        std::function<bool(const CFakeControl&, std::uint8_t*)> hook;
        {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            // The hook is copied so that it can run unlocked: it may call With or Get, which would
            // deadlock if the mutex were held here.
            hook = m_m.onControl;
        }
        bool ok = hook ? hook(c, inData) : true;
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        // Failed requests are recorded as well, and a hook does not yet find its own request in
        // the list.
        m_m.controls.push_back(c);
        return ok;
    }

    CFakeBackend& m_owner;
    CFakeMonitor& m_m;
};

int CFakeBackend::AddMonitor(const std::string& path, std::uint16_t productId) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto m = std::make_unique<CFakeMonitor>();
    m->path = path;
    m->productId = productId;
    // Held by pointer, so a growing vector leaves the monitors where they are and references in
    // open handles stay valid.
    m_monitors.push_back(std::move(m));
    return static_cast<int>(m_monitors.size()) - 1;
}

void CFakeBackend::With(int index, const std::function<void(CFakeMonitor&)>& change) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The callback runs with the mutex held and must not call back into the backend; a bad index
    // throws.
    change(*m_monitors.at(static_cast<std::size_t>(index)));
}

std::vector<CUsbDeviceInfo> CFakeBackend::Enumerate() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<CUsbDeviceInfo> list;
    for (const auto& m : m_monitors) {
        list.push_back({m->path, m->productId});
    }
    return list;
}

std::unique_ptr<IUsbHandle> CFakeBackend::Open(const std::string& path, EUsbOpenError* error) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& m : m_monitors) {
        if (m->path == path) {
            return std::make_unique<CHandle>(*this, *m);
        }
    }
    if (error != nullptr) {
        *error = EUsbOpenError::NotFound;
    }
    return nullptr;
}

void CFakeBackend::SetReadsMissFirstCancel(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bMissFirstCancel = on;
}

bool CFakeBackend::WaitForRead(unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Only reads in the miss-first-cancel mode raise this count, so that mode must be on before
    // the read starts.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_nWaitingReads > 0; });
}

int CFakeBackend::AbandonedReads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nAbandonedReads;
}
