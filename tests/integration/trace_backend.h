#pragma once
// A backend that passes everything to another and keeps, in order, the commands sent and
// the cancels of a pending read, so a test can see what reached the monitor before the
// link threads were stopped; it can also fail the status polls on its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/usb_backend.h"

class CTraceBackend : public IUsbBackend {
public:
    explicit CTraceBackend(IUsbBackend& inner) : m_inner(inner) {}

    std::vector<CUsbDeviceInfo> Enumerate() override { return m_inner.Enumerate(); }
    std::unique_ptr<IUsbHandle> Open(const std::string& path, EUsbOpenError* error) override;
    bool SetHotplugCallback(HotplugCallback callback) override {
        return m_inner.SetHotplugCallback(std::move(callback));
    }

    // "cmd 254", "cancel", ...
    std::vector<std::string> Events() const;
    void Clear();
    void Add(const std::string& event);
    // IN transfers that brought data, so far.
    int PacketsRead() const { return m_packetsRead.load(); }
    void CountPacket() { ++m_packetsRead; }
    // Status polls fail at once without reaching the monitor, so that a fault injected
    // into the monitor's control transfers meets the user-interface thread's requests.
    void FailStatusPolls(bool fail) { m_bFailStatusPolls = fail; }
    bool FailsStatusPolls() const { return m_bFailStatusPolls.load(); }
    // State requests are also kept as "state" events.
    void TraceStates(bool trace) { m_bTraceStates = trace; }
    bool TracesStates() const { return m_bTraceStates.load(); }
    // State requests still reach the monitor, but are answered with state (-1: as the
    // monitor says), for a monitor that does not come to View.
    void AnswerStatesWith(int state) { m_nStateAnswer = state; }
    int StateAnswer() const { return m_nStateAnswer.load(); }

private:
    IUsbBackend& m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::atomic<int> m_packetsRead{0};
    std::atomic<bool> m_bFailStatusPolls{false};
    std::atomic<bool> m_bTraceStates{false};
    std::atomic<int> m_nStateAnswer{-1};
};
