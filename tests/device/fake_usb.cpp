#include "fake_usb.h"

#include <chrono>

class CFakeBackend::CHandle : public IUsbHandle {
public:
    CHandle(CFakeBackend& owner, CFakeMonitor& m) : m_owner(owner), m_m(m) {}
    ~CHandle() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        --m_m.handlesAlive;
    }

    bool GetDeviceDescriptor(std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        if (!m_m.descriptorOk) {
            return false;
        }
        d[0] = 18;
        d[1] = 1;
        d[10] = static_cast<std::uint8_t>(m_m.productId);
        d[11] = static_cast<std::uint8_t>(m_m.productId >> 8);
        return true;
    }
    bool IsReady() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        return m_m.ready;
    }
    bool OpenPipes() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        return m_m.pipesOk;
    }
    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint8_t* data, std::size_t length, std::size_t* actual) override {
        CFakeControl c{true, request, value, index, std::vector<std::uint8_t>(length, 0)};
        bool ok = Control(c, data);
        if (actual != nullptr) {
            *actual = ok ? length : 0;
        }
        return ok;
    }
    bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const std::uint8_t* data, std::size_t length) override {
        CFakeControl c{false, request, value, index,
                       std::vector<std::uint8_t>(data, data + length)};
        return Control(c, nullptr);
    }
    CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_owner.m_lock);
        ++m_m.reads;
        ++m_owner.m_waitingReads[&m_m];
        m_owner.m_cond.notify_all();
        int cancels = m_owner.m_cancels[&m_m];
        auto done = [&] { return !m_m.script.empty() || m_owner.m_cancels[&m_m] != cancels; };
        if (m_m.readIgnoresTimeout) {
            m_owner.m_cond.wait(lock, done);
        } else {
            m_owner.m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
        }
        --m_owner.m_waitingReads[&m_m];
        if (m_m.script.empty()) {
            return {EUsbRead::Nothing, 0};
        }
        CFakeRead r = std::move(m_m.script.front());
        m_m.script.pop_front();
        m_owner.m_cond.notify_all();
        std::size_t n = r.bytes.size() < size ? r.bytes.size() : size;
        for (std::size_t i = 0; i < n; ++i) {
            buffer[i] = r.bytes[i];
        }
        return {r.outcome, r.outcome == EUsbRead::Data ? n : 0};
    }
    void CancelRead() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        ++m_owner.m_cancels[&m_m];
        m_owner.m_cond.notify_all();
    }
    bool WritePacket(const std::uint8_t* data, std::size_t length) override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        m_m.written.emplace_back(data, data + length);
        return true;
    }
    bool ResetPipe(EUsbPipe) override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        ++m_m.pipeResets;
        return true;
    }
    bool ResetDevice() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        ++m_m.deviceResets;
        return m_m.resetDeviceOk;
    }

private:
    bool Control(CFakeControl& c, std::uint8_t* inData) {
        std::function<bool(const CFakeControl&, std::uint8_t*)> hook;
        {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            hook = m_m.onControl;
        }
        bool ok = hook ? hook(c, inData) : true;
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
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
    m_monitors.push_back(std::move(m));
    m_present.push_back(true);
    return static_cast<int>(m_monitors.size()) - 1;
}

void CFakeBackend::With(int index, const std::function<void(CFakeMonitor&)>& change) {
    std::lock_guard<std::mutex> guard(m_lock);
    change(*m_monitors.at(static_cast<std::size_t>(index)));
    m_cond.notify_all();
}

void CFakeBackend::PushRead(int index, EUsbRead outcome, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_monitors.at(static_cast<std::size_t>(index))->script.push_back({outcome, std::move(bytes)});
    m_cond.notify_all();
}

bool CFakeBackend::WaitReaderIdle(int index, unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    CFakeMonitor* m = m_monitors.at(static_cast<std::size_t>(index)).get();
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m->script.empty() && m_waitingReads[m] > 0; });
}

void CFakeBackend::SetPresent(int index, bool present) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_present.at(static_cast<std::size_t>(index)) = present;
}

std::vector<CUsbDeviceInfo> CFakeBackend::Enumerate() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<CUsbDeviceInfo> list;
    if (m_bEnumFails) {
        return list;
    }
    for (std::size_t i = 0; i < m_monitors.size(); ++i) {
        if (m_present[i]) {
            list.push_back({m_monitors[i]->path, m_monitors[i]->productId});
        }
    }
    return list;
}

std::unique_ptr<IUsbHandle> CFakeBackend::Open(const std::string& path, EUsbOpenError* error) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (std::size_t i = 0; i < m_monitors.size(); ++i) {
        CFakeMonitor& m = *m_monitors[i];
        if (m.path == path && m_present[i]) {
            if (!m.openable) {
                if (error != nullptr) {
                    *error = EUsbOpenError::AccessDenied;
                }
                return nullptr;
            }
            ++m.opens;
            ++m.handlesAlive;
            return std::make_unique<CHandle>(*this, m);
        }
    }
    if (error != nullptr) {
        *error = EUsbOpenError::NotFound;
    }
    return nullptr;
}

bool CFakeBackend::SetHotplugCallback(HotplugCallback callback) {
    std::lock_guard<std::mutex> guard(m_hotplugLock);
    m_hotplug = std::move(callback);
    return m_bHotplugOk;
}

void CFakeBackend::FireHotplug(bool arrived, const std::string& path) {
    std::lock_guard<std::mutex> guard(m_hotplugLock);
    if (m_hotplug) {
        m_hotplug(arrived, path);
    }
}

bool CFakeBackend::HasHotplugCallback() {
    std::lock_guard<std::mutex> guard(m_hotplugLock);
    return static_cast<bool>(m_hotplug);
}

std::vector<std::uint8_t> FakePacket(std::uint8_t type, std::size_t length) {
    std::vector<std::uint8_t> p(length);
    for (std::size_t i = 0; i < length; ++i) {
        p[i] = static_cast<std::uint8_t>(i);
    }
    if (length > 0) {
        p[0] = type;
    }
    return p;
}
