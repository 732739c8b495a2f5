#pragma once
// A scripted stand-in for the USB backend: monitors with a path and product ID, reads
// answered from a queue the test fills (or nothing within the wait), control transfers
// recorded and answered by a hook. It shows the faults the simulated monitor cannot make
// on cue: a read that completes during the wait, a device error on a given read, a
// control transfer held until the test lets it go.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

struct CFakeRead {
    EUsbRead outcome = EUsbRead::Data;
    std::vector<std::uint8_t> bytes;
};

struct CFakeMonitor {
    std::string path;
    std::uint16_t productId = 0;
    bool openable = true;
    bool descriptorOk = true;
    bool ready = true;
    bool pipesOk = true;
    bool resetDeviceOk = true;
    // A read that ignores its time limit and returns only when cancelled (or a packet
    // arrives), as a driver may do with a stalled pipe.
    bool readIgnoresTimeout = false;
    // Answers a control transfer (IN data may be filled); runs outside the fake's lock, so
    // it may block. Default: success, IN data left zero.
    std::function<bool(const CFakeControl&, std::uint8_t* inData)> onControl;

    // What happened, under the backend's lock.
    int opens = 0;
    int handlesAlive = 0;
    int pipeResets = 0;
    int deviceResets = 0;
    int reads = 0;
    std::vector<CFakeControl> controls;
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<CFakeRead> script;
};

class CFakeBackend : public IUsbBackend {
public:
    // Adds a monitor and returns its index.
    int AddMonitor(const std::string& path, std::uint16_t productId);
    // Changes a monitor under the lock.
    void With(int index, const std::function<void(CFakeMonitor&)>& change);
    template <class T> T Get(int index, const std::function<T(const CFakeMonitor&)>& look) {
        std::lock_guard<std::mutex> guard(m_lock);
        return look(*m_monitors.at(static_cast<std::size_t>(index)));
    }
    // Queues one read outcome for a monitor; a waiting read takes it at once.
    void PushRead(int index, EUsbRead outcome, std::vector<std::uint8_t> bytes = {});
    void PushPacket(int index, std::vector<std::uint8_t> bytes) {
        PushRead(index, EUsbRead::Data, std::move(bytes));
    }
    // Waits (up to timeoutMs) until the monitor's read queue is empty and a read is waiting.
    bool WaitReaderIdle(int index, unsigned timeoutMs);
    void FailEnumeration(bool fail) { m_bEnumFails = fail; }
    void SetPresent(int index, bool present);
    void SetHotplugOk(bool ok) { m_bHotplugOk = ok; }
    // Calls the hot-plug callback as the backend's thread would.
    void FireHotplug(bool arrived, const std::string& path);
    bool HasHotplugCallback();

    std::vector<CUsbDeviceInfo> Enumerate() override;
    std::unique_ptr<IUsbHandle> Open(const std::string& path, EUsbOpenError* error) override;
    bool SetHotplugCallback(HotplugCallback callback) override;

private:
    class CHandle;
    friend class CHandle;

    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<std::unique_ptr<CFakeMonitor>> m_monitors;
    std::vector<bool> m_present;
    std::map<CFakeMonitor*, int> m_waitingReads;
    std::map<CFakeMonitor*, int> m_cancels;
    bool m_bEnumFails = false;
    bool m_bHotplugOk = true;
    std::mutex m_hotplugLock;
    HotplugCallback m_hotplug;
};

// A 64-byte packet of the given type whose remaining bytes count up from 1.
std::vector<std::uint8_t> FakePacket(std::uint8_t type, std::size_t length = USB_PACKET_SIZE);
