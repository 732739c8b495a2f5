/*
 * Plays the kernel's usbdevfs for emulated devices in a umockdev testbed, so that libusb talks to
 * an IUsbHandle as if it were real hardware. Add publishes a device and connects its ioctl
 * handler; from then on the client's ioctls arrive in Handle. A submitted URB is queued and
 * offered to the monitor at once; one without an answer stays queued and is offered again at each
 * reap, which is also the way finished URBs return to the client. The device's mutex guards the
 * queue and the switches that tests change meanwhile.
 */
#include "umockdev_usb_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

namespace {

// One URB that libusb submitted and has not reaped yet.
struct CUrb {
    // Both pointers are references counted by hand. Copying a CUrb adds none, so they are released
    // once, in Reap or in the destructor of CDevice.
    UMockdevIoctlData* urb = nullptr;    // the client's usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr; // its data buffer
    bool done = false;
    // Zero or a negative errno, as the kernel reports it in the URB.
    int status = 0;
    int actual = 0;
};

// The format must take exactly one unsigned value, and the part added is cut at 63 characters.
void Append(std::string* text, const char* format, unsigned value) {
    char part[64];
    std::snprintf(part, sizeof part, format, value);
    *text += part;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        Append(&text, "%02x", b);
    }
    return text;
}

// Words of two bytes go low byte first: 0x1234 becomes 0x34, 0x12. The total of 32 covers the
// configuration, interface and two endpoint descriptors (9 + 9 + 7 + 7), so it must change along
// with them.
std::vector<std::uint8_t> Descriptors(const CEmulatedUsbDevice& s) {
    auto lo = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
    auto hi = [](unsigned v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    return {// device: USB 2.0, class per interface, EP0 64 bytes, one configuration
            18, 1, 0x00, 0x02, 0, 0, 0, 64, lo(s.vendorId), hi(s.vendorId), lo(s.productId),
            hi(s.productId), 0x00, 0x01, 0, 0, 0, 1,
            // configuration 1: one interface, 32 bytes in all
            9, 2, 32, 0, 1, 1, 0, 0x80, 50,
            // interface 0: two endpoints
            9, 4, 0, 0, 2, s.interfaceClass, 0, 0, 0,
            // bulk IN 0x81 and bulk OUT 0x01
            7, 5, 0x81, 2, lo(s.packetSize), hi(s.packetSize), 0, 7, 5, 0x01, 2, lo(s.packetSize),
            hi(s.packetSize), 0};
}

} // namespace

// The signal handler keeps a raw pointer to this object, so its address must not change; the bus
// therefore holds each one through a unique_ptr.
struct CUmockdevUsbBus::CDevice {
    CEmulatedUsbDevice usb;
    IUsbHandle* monitor = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    std::string sysPath;
    std::string nodePath; // "/dev/bus/usb/BBB/DDD"

    // Mutable so that RequestCount, which is const, can take it.
    mutable std::mutex lock;
    std::list<CUrb> urbs;
    bool unplugged = false;
    bool controlsUnanswered = false;
    std::vector<std::uint8_t> discardedReadBytes;
    int requests = 0;

    ~CDevice() {
        // URBs that the client never reaped still hold their references.
        for (CUrb& u : urbs) {
            g_object_unref(u.buffer);
            g_object_unref(u.urb);
        }
        if (handler) {
            g_object_unref(handler);
        }
    }

    // Gives an URB its answer when the monitor has one; called with lock held.
    void Answer(CUrb& u) {
        auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
        auto* data = static_cast<std::uint8_t*>(u.buffer->data);
        const int length = urb->buffer_length;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            if (controlsUnanswered) {
                return; // stays in flight
            }
            // A control buffer starts with the 8-byte setup packet, its words low byte first:
            // 0x12, 0x01 in bytes 2 and 3 give the value 0x0112. The data follows from byte 8.
            const std::uint8_t requestType = data[0];
            const std::uint8_t request = data[1];
            const std::uint16_t value = static_cast<std::uint16_t>(data[2] | data[3] << 8);
            const std::uint16_t index = static_cast<std::uint16_t>(data[4] | data[5] << 8);
            const std::size_t wLength = static_cast<std::size_t>(data[6] | data[7] << 8);
            bool ok = false;
            std::size_t actual = 0;
            // Only vendor requests (type bits 0x40) reach the monitor; standard ones are stalled.
            // The length check keeps the monitor from going past the end of the buffer when
            // wLength claims more than was submitted.
            if (monitor && (requestType & 0x60) == 0x40 && 8 + wLength <= std::size_t(length)) {
                // Bit 7 of the request type means device to host. The actual length counts the
                // data only, without the 8 setup bytes.
                if (requestType & 0x80) {
                    ok = monitor->ControlIn(request, value, index, data + 8, wLength, &actual);
                } else {
                    ok = monitor->ControlOut(request, value, index, data + 8, wLength);
                    actual = wLength;
                }
            }
            // A request the device does not take is stalled, as a real one does.
            Finish(u, ok ? 0 : -EPIPE, ok ? static_cast<int>(actual) : 0);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80)) {
            // With no monitor behind it a read is never answered; it ends by a discard or by
            // unplugging.
            if (!monitor) {
                return;
            }
            const CUsbReadResult r = monitor->ReadPacket(data, std::size_t(length), 0);
            switch (r.outcome) {
            case EUsbRead::Data:
                Finish(u, 0, static_cast<int>(r.length));
                break;
            case EUsbRead::Nothing:
                break; // stays in flight
            case EUsbRead::BrokenPipe:
                Finish(u, -EPIPE, 0);
                break;
            case EUsbRead::DeviceError:
                Finish(u, -EPROTO, 0);
                break;
            }
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
            // A write is settled at once, as taken in full or as stalled, and never stays in
            // flight.
            const bool ok = monitor && monitor->WritePacket(data, std::size_t(length));
            Finish(u, ok ? 0 : -EPIPE, ok ? length : 0);
        } else {
            Finish(u, -EINVAL, 0);
        }
    }

    // Only marks the URB as finished; the client learns of it when Reap hands it over.
    static void Finish(CUrb& u, int status, int actual) {
        u.done = true;
        u.status = status;
        u.actual = actual;
    }

    // Ends the ioctl call itself, which is separate from the status of a URB: a submit can succeed
    // although its transfer has failed.
    static void Complete(UMockdevIoctlClient* client, int errorCode) {
        umockdev_ioctl_client_complete(client, errorCode ? -1 : 0, errorCode);
    }

    // Gives a local copy of the client memory that the ioctl argument points to. Changes to it are
    // copied back when the ioctl completes, so they must be made before Complete. The caller owns
    // the returned reference.
    UMockdevIoctlData* Resolve(UMockdevIoctlClient* client, std::size_t size) {
        return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, nullptr);
    }

    gboolean Handle(UMockdevIoctlClient* client) {
        std::lock_guard<std::mutex> guard(lock);
        ++requests;
        const gulong request = umockdev_ioctl_client_get_request(client);
        // Reaping comes before the unplugged check, because URBs that ended with the removal must
        // still be handed back.
        if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
            return Reap(client);
        }
        if (unplugged) {
            Complete(client, ENODEV);
            return TRUE;
        }
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            // USBDEVFS_CAP_REAP_AFTER_DISCONNECT promises the client what Reap does for an
            // unplugged device.
            UMockdevIoctlData* caps = Resolve(client, sizeof(std::uint32_t));
            *reinterpret_cast<std::uint32_t*>(caps->data) =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            Complete(client, 0);
            g_object_unref(caps);
            return TRUE;
        }
        // There is one configuration and one interface, so these succeed without changing
        // anything.
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_SETINTERFACE:
            Complete(client, 0);
            return TRUE;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            Complete(client, ENODATA); // no kernel driver bound
            return TRUE;
        case USBDEVFS_CLEAR_HALT: {
            UMockdevIoctlData* ep = Resolve(client, sizeof(unsigned));
            // The number is copied out first, since the data may be freed with the reference. Bit
            // 7 then picks the pipe: 0x81 is In, 0x01 is Out.
            const unsigned endpoint = *reinterpret_cast<unsigned*>(ep->data);
            g_object_unref(ep);
            const bool ok =
                monitor && monitor->ResetPipe(endpoint & 0x80 ? EUsbPipe::In : EUsbPipe::Out);
            Complete(client, ok ? 0 : EIO);
            return TRUE;
        }
        case USBDEVFS_RESET:
            Complete(client, monitor && monitor->ResetDevice() ? 0 : EIO);
            return TRUE;
        case USBDEVFS_SUBMITURB:
            return Submit(client);
        case USBDEVFS_DISCARDURB:
            return Discard(client);
        default:
            return FALSE; // ENOTTY
        }
    }

    gboolean Submit(UMockdevIoctlClient* client) {
        CUrb u;
        u.urb = Resolve(client, sizeof(usbdevfs_urb));
        auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
        // Follows the buffer pointer inside the client's URB, which makes the data bytes available
        // locally as well.
        u.buffer = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                               std::size_t(urb->buffer_length), nullptr);
        if (u.buffer == nullptr) {
            // Nothing has entered the queue yet, so the URB's reference has to be dropped here.
            g_object_unref(u.urb);
            Complete(client, EFAULT);
            return TRUE;
        }
        urbs.push_back(u);
        // Answer must work on the queued element; marking the local copy would leave the queued
        // one unfinished.
        Answer(urbs.back());
        Complete(client, 0);
        return TRUE;
    }

    gboolean Discard(UMockdevIoctlClient* client) {
        // For this ioctl the argument is the address of the URB in the client, so the value itself
        // is compared and not what it points to.
        const gulong address =
            *reinterpret_cast<gulong*>(umockdev_ioctl_client_get_arg(client)->data);
        for (CUrb& u : urbs) {
            if (u.urb->client_addr == address && !u.done) {
                auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
                // A cancelled read can still deliver bytes that came before the cancel. With 100
                // bytes set and a buffer of 64, 64 are delivered and the rest is dropped, as the
                // setting serves one discard.
                int kept = 0;
                if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80) &&
                    !discardedReadBytes.empty()) {
                    kept = static_cast<int>(
                        std::min(discardedReadBytes.size(), std::size_t(urb->buffer_length)));
                    std::memcpy(u.buffer->data, discardedReadBytes.data(), std::size_t(kept));
                    discardedReadBytes.clear();
                }
                // The URB stays queued with -ENOENT until it is reaped; a discard does not free
                // it. One that is already finished is not matched and ends in EINVAL below.
                Finish(u, -ENOENT, kept);
                Complete(client, 0);
                return TRUE;
            }
        }
        Complete(client, EINVAL);
        return TRUE;
    }

    gboolean Reap(UMockdevIoctlClient* client) {
        // Gives waiting URBs another chance, since the monitor may have data by now that it lacked
        // when they were submitted.
        for (CUrb& u : urbs) {
            if (!u.done) {
                Answer(u);
            }
        }
        // One finished URB is handed over per call, the earliest submitted first.
        for (auto it = urbs.begin(); it != urbs.end(); ++it) {
            if (!it->done) {
                continue;
            }
            auto* urb = reinterpret_cast<usbdevfs_urb*>(it->urb->data);
            urb->status = it->status;
            urb->actual_length = it->actual;
            UMockdevIoctlData* slot = Resolve(client, sizeof(void*));
            // Writes the URB's client address into the caller's pointer and links the URB to the
            // argument, so that its status, length and data are copied back by Complete. The
            // references can be dropped only after that.
            umockdev_ioctl_data_set_ptr(slot, 0, it->urb);
            Complete(client, 0);
            g_object_unref(slot);
            g_object_unref(it->buffer);
            g_object_unref(it->urb);
            // The iterator is invalid from here on, so the loop must not continue.
            urbs.erase(it);
            return TRUE;
        }
        // EAGAIN tells the client that nothing has finished yet, ENODEV that the device is gone
        // and its queue holds nothing finished.
        Complete(client, unplugged ? ENODEV : EAGAIN);
        return TRUE;
    }

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<CDevice*>(self)->Handle(client);
    }
};

CUmockdevUsbBus::CUmockdevUsbBus() : m_pTestbed(umockdev_testbed_new()) {}

CUmockdevUsbBus::~CUmockdevUsbBus() {
    // The handlers are detached first and the devices freed last, because the handlers' callbacks
    // point into the devices.
    for (auto& d : m_devices) {
        umockdev_testbed_detach_ioctl(m_pTestbed, d->nodePath.c_str(), nullptr);
    }
    g_object_unref(m_pTestbed);
    m_devices.clear();
}

// Bus and port as sysfs names them: bus 1 with port "4" gives "1-4".
std::string CUmockdevUsbBus::Location(const CEmulatedUsbDevice& usb) {
    return std::to_string(usb.busNumber) + "-" + usb.port;
}

// Returns the index that the other methods take; it stays valid because unplugging keeps the
// entry. The monitor is not owned, must outlive its use here, and may be null for a device that
// answers no vendor request.
int CUmockdevUsbBus::Add(const CEmulatedUsbDevice& usb, IUsbHandle* monitor) {
    auto device = std::make_unique<CDevice>();
    device->usb = usb;
    device->monitor = monitor;
    char node[64];
    std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", usb.busNumber, usb.deviceNumber);
    device->nodePath = std::string("/dev/") + node;
    device->sysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(usb.busNumber) +
                      "/" + Location(usb);

    // The handler comes first, so that the node answers as soon as the device appears.
    device->handler = umockdev_ioctl_base_new();
    // The pointer stays good after the move into m_devices, which moves the unique_ptr and not the
    // object.
    g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(&CDevice::OnIoctl), device.get());
    umockdev_testbed_attach_ioctl(m_pTestbed, device->nodePath.c_str(), device->handler, nullptr);

    // A record in umockdev's text format: P is the path without "/sys", N the node, E a property,
    // A a text attribute and H a binary one in hex. The doubled backslash writes \n as two
    // characters, which stand for the newline inside the attribute's value.
    std::string record = "P: " + device->sysPath.substr(4) + "\n";
    record += std::string("N: ") + node + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    record += "E: DEVNAME=" + device->nodePath + "\n";
    // Three digits each are cut from "bus/usb/001/004": the bus starts at offset 8, the device at
    // 12. This needs both numbers to be below 1000.
    record += "E: BUSNUM=" + std::string(node + 8, 3) + "\n";
    record += "E: DEVNUM=" + std::string(node + 12, 3) + "\n";
    record += "A: busnum=" + std::to_string(usb.busNumber) + "\\n\n";
    record += "A: devnum=" + std::to_string(usb.deviceNumber) + "\\n\n";
    record += "A: bConfigurationValue=1\\n\nA: speed=480\\n\n";
    Append(&record, "A: idVendor=%04x\\n\n", usb.vendorId);
    Append(&record, "A: idProduct=%04x\\n\n", usb.productId);
    record += "H: descriptors=" + Hex(Descriptors(usb)) + "\n";
    umockdev_testbed_add_from_string(m_pTestbed, record.c_str(), nullptr);

    m_devices.push_back(std::move(device));
    return static_cast<int>(m_devices.size()) - 1;
}

// The lock is released before the removal is announced, since a client that reacts to it may issue
// ioctls that need the lock.
void CUmockdevUsbBus::Unplug(int device) {
    CDevice& d = *m_devices.at(std::size_t(device));
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.unplugged = true;
        for (CUrb& u : d.urbs) {
            if (!u.done) {
                // Transfers in flight end with -ENODEV and wait for the client to reap them; those
                // already finished keep their result.
                CDevice::Finish(u, -ENODEV, 0);
            }
        }
    }
    // The kernel drops the device's sysfs attributes before udev reports the removal, so
    // the active configuration can no longer be read.
    gchar* root = umockdev_testbed_get_root_dir(m_pTestbed);
    unlink((std::string(root) + d.sysPath + "/bConfigurationValue").c_str());
    g_free(root);
    umockdev_testbed_uevent(m_pTestbed, d.sysPath.c_str(), "remove");
}

void CUmockdevUsbBus::DenyAccess(int device) {
    const CDevice& d = *m_devices.at(std::size_t(device));
    gchar* root = umockdev_testbed_get_root_dir(m_pTestbed);
    const std::string file = std::string(root) + d.nodePath;
    g_free(root);
    // Removing all mode bits does not stop a process with root's file capabilities;
    // CNoFileAccessOverride takes those away.
    chmod(file.c_str(), 0);
}

// Control URBs held back this way are answered at the first reap after the switch is turned off
// again, unless they were discarded or the device was unplugged.
void CUmockdevUsbBus::SetControlsUnanswered(int device, bool unanswered) {
    CDevice& d = *m_devices.at(std::size_t(device));
    std::lock_guard<std::mutex> guard(d.lock);
    d.controlsUnanswered = unanswered;
}

void CUmockdevUsbBus::SetDiscardedReadBytes(int device, std::vector<std::uint8_t> bytes) {
    CDevice& d = *m_devices.at(std::size_t(device));
    std::lock_guard<std::mutex> guard(d.lock);
    d.discardedReadBytes = std::move(bytes);
}

// Counts all ioctls that reached the handler, including unsupported ones and those after
// unplugging.
int CUmockdevUsbBus::RequestCount(int device) const {
    const CDevice& d = *m_devices.at(std::size_t(device));
    std::lock_guard<std::mutex> guard(d.lock);
    return d.requests;
}

// Takes two capabilities out of the effective set of the calling thread, so that file modes bind
// root too. The permitted set is left alone, which is what lets the destructor raise them again.
// If either call fails, m_bChanged does not become true here.
CNoFileAccessOverride::CNoFileAccessOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface uses two 32-bit halves; both capabilities dropped here have
    // numbers below 32 and so lie in the first.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_bChanged = syscall(SYS_capset, &header, data) == 0;
}

bool CNoFileAccessOverride::PermissionsApply() const {
    // A user other than root counts as bound by file modes anyway; root is only once the
    // capabilities were dropped.
    return geteuid() != 0 || m_bChanged;
}

CNoFileAccessOverride::~CNoFileAccessOverride() {
    if (!m_bChanged) {
        return;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // The current sets are read again so that only the effective part is put back. Capabilities
    // belong to a thread, so the object should be destroyed on the thread that created it.
    syscall(SYS_capget, &header, data);
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    syscall(SYS_capset, &header, data);
}
