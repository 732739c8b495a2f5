#pragma once
// CSimBackend: the USB backend of simulated monitors. It owns the monitors (any number,
// two may carry the same device number), lists the present ones with paths of the shape
// "usb#vid_0000&pid_01NN#sim-K" (vendor 0x0000 is a placeholder no real vendor holds),
// opens them, and reports plugging and unplugging on a hot-plug thread of its own.
//
// Typical use in a test:
//     CVirtualSimClock clock;
//     CSimBackend backend(clock);
//     CSimMonitor& m = backend.AddMonitor(3); // device number 3, product ID 0x103
//     CUsbDevice device(backend); ...; clock.AdvanceMs(40); ...
// Handles must be destroyed before the backend; monitors live as long as the backend.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/usb_backend.h"
#include "sim/sim_clock.h"
#include "sim/sim_monitor.h"

class CSimBackend : public IUsbBackend {
public:
    // Real time, sped up by speed (1.0 = as fast as a real monitor).
    explicit CSimBackend(double speed = 1.0);
    // Time from the caller's clock (for example a CVirtualSimClock), which must outlive it.
    explicit CSimBackend(ISimClock& clock);
    ~CSimBackend() override;

    ISimClock& Clock() { return *m_pClock; }

    // Plugs in a new monitor (an arrival for the hot-plug callback). Without a location in
    // the config the monitor gets "sim-K", K counting the monitors added from 1.
    CSimMonitor& AddMonitor(const CSimMonitorConfig& config);
    CSimMonitor& AddMonitor(int deviceNumber = 0);
    std::size_t MonitorCount() const;
    CSimMonitor& Monitor(std::size_t index);
    std::string PathOf(std::size_t index) const;

    // Bus faults of one monitor.
    void Unplug(std::size_t index); // removal; open handles are dead from now on
    // Arrival (after a removal when it was still plugged in); the monitor starts afresh in
    // View, with its faults cleared; handles of the earlier plug stay dead.
    void Replug(std::size_t index);
    void SetAccessDenied(std::size_t index, bool denied);  // Open fails with AccessDenied
    void SetNotReady(std::size_t index, bool notReady);    // IsReady says no
    void SetPipesFail(std::size_t index, bool fail);       // OpenPipes fails
    void SetDescriptorFails(std::size_t index, bool fail); // GetDeviceDescriptor fails

    // Faults of the backend itself.
    void SetEnumerationFails(bool fail); // Enumerate finds nothing
    void SetHotplugFails(bool fail);     // SetHotplugCallback refuses (and reports nothing)
    // A hot-plug report of any path (a duplicate arrival, a stranger's removal), delivered
    // on the hot-plug thread like the real ones.
    void FireHotplug(bool arrived, const std::string& path) { Notify(arrived, path); }

    // Hot-plug reports not yet handed to the callback, or being handed now (for tests that
    // must know every report has reached its receiver).
    std::size_t PendingHotplug();

    // IUsbBackend.
    std::vector<CUsbDeviceInfo> Enumerate() override;
    std::unique_ptr<IUsbHandle> Open(const std::string& path,
                                     EUsbOpenError* error = nullptr) override;
    bool SetHotplugCallback(HotplugCallback callback) override;

    struct Entry; // one attached monitor and its bus switches

private:
    void Notify(bool arrived, const std::string& path);
    void HotplugLoop();

    std::unique_ptr<ISimClock> m_ownedClock;
    ISimClock* m_pClock;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    bool m_bEnumerationFails = false;
    bool m_bHotplugFails = false; // guarded by m_plugMutex

    std::mutex m_plugMutex;
    std::condition_variable m_plugCond;
    std::deque<std::pair<bool, std::string>> m_plugEvents;
    HotplugCallback m_callback;
    bool m_bCalling = false;
    bool m_bStop = false;
    std::thread::id m_plugThreadId;
    std::thread m_plugThread;
};
