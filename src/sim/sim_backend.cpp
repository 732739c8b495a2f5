/*
 * Stands in for the USB bus: keeps a list of simulated monitors, opens handles on them and reports
 * plug events from a thread of its own. Open ties a CSimHandle to the monitor's current plug
 * generation, and the handle checks that generation before passing transfers on. Plug changes go
 * through Notify into a queue that HotplugLoop empties into the callback. m_mutex guards the
 * monitor list and m_plugMutex the queue and callback; the backend never holds both at once.
 */
#include "sim/sim_backend.h"

#include <atomic>

// Shared between the backend's list and the open handles. The switches are atomic because handles
// read them without taking m_mutex.
struct CSimBackend::Entry {
    std::unique_ptr<CSimMonitor> monitor;
    std::string path;
    std::atomic<bool> accessDenied{false};
    std::atomic<bool> notReady{false};
    std::atomic<bool> pipesFail{false};
    std::atomic<bool> descriptorFails{false};
};

namespace {

// An open simulated monitor. It belongs to one plug generation: after an unplug it fails
// everything, as a real handle to a vanished device does.
class CSimHandle : public IUsbHandle {
public:
    // m_monitor is bound through m_entry, which works because m_entry is declared, and so
    // initialized, first; the shared entry then keeps the reference valid.
    CSimHandle(std::shared_ptr<CSimBackend::Entry> entry, std::uint64_t generation)
        : m_entry(std::move(entry)), m_monitor(*m_entry->monitor), m_generation(generation) {}

    bool GetDeviceDescriptor(std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) override {
        if (!Alive() || !m_monitor.IsWorking() || m_entry->descriptorFails.load()) {
            return false;
        }
        m_monitor.GetDeviceDescriptor(descriptor);
        return true;
    }
    bool IsReady() override {
        return Alive() && m_monitor.IsWorking() && !m_entry->notReady.load();
    }
    // ReadPacket and WritePacket fail until this has succeeded once; control transfers do not need
    // it.
    bool OpenPipes() override {
        if (!Alive() || m_entry->pipesFail.load()) {
            return false;
        }
        m_bPipesOpen.store(true);
        return true;
    }
    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint8_t* data, std::size_t length, std::size_t* actual) override {
        // Cleared before the first check, so a refused transfer reports zero bytes.
        if (actual) {
            *actual = 0;
        }
        if (!Alive() || index != 0) {
            return false;
        }
        return m_monitor.ControlIn(request, value, data, length, actual, &m_controlCancelCount);
    }
    bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const std::uint8_t* data, std::size_t length) override {
        if (!Alive() || index != 0) {
            return false;
        }
        return m_monitor.ControlOut(request, value, data, length, &m_controlCancelCount);
    }
    CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs) override {
        if (!Alive() || !m_bPipesOpen.load()) {
            return {EUsbRead::DeviceError, 0};
        }
        // The count is sampled before the wait and handed over with the counter's address, giving
        // the wait a baseline from before it began.
        std::uint64_t seen = m_monitor.CancelCount(&m_cancelCount);
        return m_monitor.ReadInWait(buffer, size, timeoutMs, &m_cancelCount, seen);
    }
    void CancelRead() override { m_monitor.Interrupt(&m_cancelCount); }
    // Control transfers have their own counter, so cancelling them leaves the read counter alone,
    // and the reverse.
    void CancelTransfers() override { m_monitor.Interrupt(&m_controlCancelCount); }
    bool WritePacket(const std::uint8_t* data, std::size_t length) override {
        if (!Alive() || !m_bPipesOpen.load()) {
            return false;
        }
        return m_monitor.WriteOut(data, length);
    }
    bool ResetPipe(EUsbPipe pipe) override { return Alive() && m_monitor.ResetPipe(pipe); }
    bool ResetDevice() override { return Alive() && m_monitor.ResetDevice(); }

private:
    // Presence alone is not enough: after a replug the monitor is present again, but under another
    // generation, and this handle must stay dead.
    bool Alive() const {
        return m_monitor.IsPresent() && m_monitor.PlugGeneration() == m_generation;
    }

    std::shared_ptr<CSimBackend::Entry> m_entry;
    CSimMonitor& m_monitor;
    const std::uint64_t m_generation;
    std::atomic<bool> m_bPipesOpen{false};
    std::uint64_t m_cancelCount = 0;        // guarded by the monitor's lock
    std::uint64_t m_controlCancelCount = 0; // the same, for control transfers
};

} // namespace

CSimBackend::CSimBackend(double speed)
    : m_ownedClock(std::make_unique<CSteadySimClock>(speed)), m_pClock(m_ownedClock.get()) {
    // Started in the body, when the members the loop uses have been constructed.
    m_plugThread = std::thread([this] { HotplugLoop(); });
}

CSimBackend::CSimBackend(ISimClock& clock) : m_pClock(&clock) {
    m_plugThread = std::thread([this] { HotplugLoop(); });
}

// Stops the plug thread and waits for it. A callback already running finishes first; reports still
// queued are dropped, because the loop tests m_bStop before the queue. It must not run on the plug
// thread itself, which would then be joining itself.
CSimBackend::~CSimBackend() {
    {
        std::lock_guard<std::mutex> lock(m_plugMutex);
        m_bStop = true;
        m_callback = nullptr;
    }
    m_plugCond.notify_all();
    m_plugThread.join();
}

CSimMonitor& CSimBackend::AddMonitor(const CSimMonitorConfig& config) {
    auto entry = std::make_shared<Entry>();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CSimMonitorConfig c = config;
        if (c.location.empty()) {
            // Counted under the same lock as the insertion, so concurrent calls cannot get the
            // same number; with two entries present the next is "sim-3".
            c.location = "sim-" + std::to_string(m_entries.size() + 1);
        }
        entry->monitor = std::make_unique<CSimMonitor>(*m_pClock, c);
        entry->path = MakeUsbDevicePath(SIM_VENDOR_ID, entry->monitor->ProductId(), c.location);
        path = entry->path;
        m_entries.push_back(entry);
    }
    // The entry is already listed here, so a callback that enumerates or opens the path finds it.
    Notify(true, path);
    // The reference stays valid as the list grows: entries are not removed, and each monitor sits
    // in its own allocation.
    return *entry->monitor;
}

CSimMonitor& CSimBackend::AddMonitor(int deviceNumber) {
    CSimMonitorConfig config;
    config.deviceNumber = deviceNumber;
    return AddMonitor(config);
}

std::size_t CSimBackend::MonitorCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

CSimMonitor& CSimBackend::Monitor(std::size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index out of range throws std::out_of_range, here and in the other methods that take one.
    return *m_entries.at(index)->monitor;
}

std::string CSimBackend::PathOf(std::size_t index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.at(index)->path;
}

void CSimBackend::Unplug(std::size_t index) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        e = m_entries.at(index);
    }
    if (!e->monitor->IsPresent()) {
        return; // already gone: no second removal
    }
    // Presence changes before the report goes out, so a receiver that enumerates no longer sees
    // the monitor.
    e->monitor->SetPresent(false);
    Notify(false, e->path);
}

void CSimBackend::Replug(std::size_t index) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        e = m_entries.at(index);
    }
    if (e->monitor->IsPresent()) {
        Unplug(index); // pulled out and plugged in again: a removal, then an arrival
    }
    e->monitor->SetPresent(true);
    Notify(true, e->path);
}

void CSimBackend::SetAccessDenied(std::size_t index, bool denied) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only Open reads this switch, so handles already open go on working.
    m_entries.at(index)->accessDenied.store(denied);
}

void CSimBackend::SetNotReady(std::size_t index, bool notReady) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.at(index)->notReady.store(notReady);
}

void CSimBackend::SetPipesFail(std::size_t index, bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read at each OpenPipes call; pipes that are already open stay open.
    m_entries.at(index)->pipesFail.store(fail);
}

void CSimBackend::SetDescriptorFails(std::size_t index, bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.at(index)->descriptorFails.store(fail);
}

void CSimBackend::SetEnumerationFails(bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Open does not look at this flag and still works for a known path.
    m_bEnumerationFails = fail;
}

void CSimBackend::SetHotplugFails(bool fail) {
    std::lock_guard<std::mutex> lock(m_plugMutex);
    // Takes effect at the next SetHotplugCallback; a callback already installed stays.
    m_bHotplugFails = fail;
}

std::vector<CUsbDeviceInfo> CSimBackend::Enumerate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CUsbDeviceInfo> list;
    if (m_bEnumerationFails) {
        return list;
    }
    for (const auto& e : m_entries) {
        if (e->monitor->IsPresent()) {
            list.push_back({e->path, e->monitor->ProductId()});
        }
    }
    return list;
}

std::unique_ptr<IUsbHandle> CSimBackend::Open(const std::string& path, EUsbOpenError* error) {
    std::shared_ptr<Entry> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& e : m_entries) {
            // The first present match wins. Monitors that share product ID and location share a
            // path, so a later one is reached only while the earlier ones are unplugged.
            if (e->path == path && e->monitor->IsPresent()) {
                found = e;
                break;
            }
        }
    }
    EUsbOpenError why = EUsbOpenError::None;
    std::unique_ptr<IUsbHandle> handle;
    if (!found) {
        why = EUsbOpenError::NotFound;
    } else if (found->accessDenied.load()) {
        why = EUsbOpenError::AccessDenied;
    } else {
        handle = std::make_unique<CSimHandle>(found, found->monitor->PlugGeneration());
    }
    if (error) {
        *error = why;
    }
    return handle;
}

// Replaces the callback and, on return, guarantees the old one is no longer running, so its owner
// may be destroyed. Reports still queued go to the new callback, or are dropped if there is none.
// Clearing with an empty callback is never refused.
bool CSimBackend::SetHotplugCallback(HotplugCallback callback) {
    std::unique_lock<std::mutex> lock(m_plugMutex);
    // A failed registration leaves no callback at all: nothing is reported any more.
    const bool refused = m_bHotplugFails && callback;
    m_callback = refused ? nullptr : std::move(callback);
    // A callback may replace itself from the plug thread; waiting there would wait for its own
    // return.
    if (std::this_thread::get_id() != m_plugThreadId) {
        m_plugCond.wait(lock, [this] { return !m_bCalling; });
    }
    return !refused;
}

void CSimBackend::Notify(bool arrived, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_plugMutex);
        if (!m_callback) {
            return; // nobody listens: the event is not kept for a later listener
        }
        m_plugEvents.emplace_back(arrived, path);
    }
    m_plugCond.notify_all();
}

std::size_t CSimBackend::PendingHotplug() {
    std::lock_guard<std::mutex> lock(m_plugMutex);
    // The report being delivered has left the queue but still counts: two queued and one running
    // give 3.
    return m_plugEvents.size() + (m_bCalling ? 1 : 0);
}

void CSimBackend::HotplugLoop() {
    std::unique_lock<std::mutex> lock(m_plugMutex);
    m_plugThreadId = std::this_thread::get_id();
    for (;;) {
        m_plugCond.wait(lock, [this] { return m_bStop || !m_plugEvents.empty(); });
        if (m_bStop) {
            return;
        }
        auto event = m_plugEvents.front();
        m_plugEvents.pop_front();
        HotplugCallback callback = m_callback;
        if (!callback) {
            continue;
        }
        // Set under the same lock that removed the event, so PendingHotplug never misses a report
        // between queue and callback.
        m_bCalling = true;
        // The callback runs unlocked, so it can plug, unplug or change the callback without a
        // deadlock.
        lock.unlock();
        callback(event.first, event.second);
        lock.lock();
        m_bCalling = false;
        // Wakes a SetHotplugCallback that waits for this call to end.
        m_plugCond.notify_all();
    }
}
