#pragma once
// A scripted stand-in for the USB backend, for what the simulated monitor cannot show: the
// exact bytes of each control request (recorded), and answers chosen by the test (a hook),
// such as a record that is no date or a status poll that fails on a live link. Reads wait
// their time limit (or a cancel) and find nothing; on request they miss a cancel instead.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/usb_backend.h"

struct CFakeControl {
    bool in = false;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data; // OUT data, or the IN length in zeros
};

struct CFakeMonitor {
    std::string path;
    std::uint16_t productId = 0;
    // Answers a control transfer (IN data may be filled); runs outside the fake's lock.
    // Default: success, IN data left zero.
    std::function<bool(const CFakeControl&, std::uint8_t* inData)> onControl;
    // IN answers carry at most this many bytes (a short record); default: all asked for.
    std::size_t inBytes = SIZE_MAX;
    // What was asked, in order.
    std::vector<CFakeControl> controls;
};

class CFakeBackend : public IUsbBackend {
public:
    // Adds a monitor and returns its index.
    int AddMonitor(const std::string& path, std::uint16_t productId);
    // Changes or looks at a monitor under the lock.
    void With(int index, const std::function<void(CFakeMonitor&)>& change);
    template <class T> T Get(int index, const std::function<T(const CFakeMonitor&)>& look) {
        std::lock_guard<std::mutex> guard(m_lock);
        return look(*m_monitors.at(static_cast<std::size_t>(index)));
    }

    std::vector<CUsbDeviceInfo> Enumerate() override;
    std::unique_ptr<IUsbHandle> Open(const std::string& path, EUsbOpenError* error) override;
    bool SetHotplugCallback(HotplugCallback) override { return false; }

    // From now on a read ignores its time limit and misses the first cancel made while it
    // waits, as a read does whose cancel landed just before it began; the next cancel ends
    // it. A read still waiting after READ_GIVE_UP_MS gives up and is counted.
    void SetReadsMissFirstCancel(bool on);
    // Waits until a read is under way; false when none began within timeoutMs.
    bool WaitForRead(unsigned timeoutMs);
    int AbandonedReads();
    static constexpr unsigned READ_GIVE_UP_MS = 5000;

private:
    class CHandle;
    friend class CHandle;

    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<std::unique_ptr<CFakeMonitor>> m_monitors;
    std::uint64_t m_cancels = 0;
    bool m_bMissFirstCancel = false;
    int m_nWaitingReads = 0;
    int m_nAbandonedReads = 0;
};
