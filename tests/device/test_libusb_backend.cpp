// The libusb backend against emulated usbfs devices (umockdev), answered by a scripted
// monitor model. libusb's event loop spins under umockdev while a device is open, so these
// tests stay few and each waits with a generous deadline.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/libusb_backend.h"
#include "device/libusb_handle.h"
#include "device/usb_access_text.h"
#include "scripted_usb_handle.h"
#include "umockdev_usb_bus.h"

namespace {

using namespace std::chrono_literals;

// Polls every 10 ms and gives up after the limit, 20 s by default. The predicate is tried before
// the deadline is looked at, so it runs at least once. It may do work of its own: the cancel tests
// call CancelRead or CancelTransfers from it to repeat the cancel.
template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string PathOf(const CEmulatedUsbDevice& usb) {
    return MakeUsbDevicePath(usb.vendorId, usb.productId, CUmockdevUsbBus::Location(usb));
}

// Fills a packet with first, first + 1 and so on, wrapping after 255. Packet(0x40) and
// Packet(0x10) differ at each offset, so data from the wrong direction or shifted by a byte does
// not compare equal.
std::vector<std::uint8_t> Packet(std::uint8_t first) {
    std::vector<std::uint8_t> p(USB_PACKET_SIZE);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint8_t>(first + i);
    }
    return p;
}

// A scripted monitor answers for an emulated device, and the backend is created on demand so that
// a test can set up the bus first. OpenMonitor may return null, which its callers have to check.
class LibusbBackendTest : public ::testing::Test {
protected:
    // Declared in the order they must come up: the monitor outlives the bus that calls it,
    // the bus exists before libusb starts and outlives it.
    CScriptedUsbHandle m_monitor;
    CUmockdevUsbBus m_bus;
    CEmulatedUsbDevice m_usb;
    std::unique_ptr<CLibusbBackend> m_backend;

    void StartBackend(std::optional<std::uint16_t> vendorId = std::nullopt) {
        m_backend = std::make_unique<CLibusbBackend>(vendorId);
        ASSERT_TRUE(m_backend->IsAvailable());
    }

    // The monitor plugged in, the backend started and the monitor opened with its pipes.
    std::unique_ptr<IUsbHandle> OpenMonitor() {
        m_bus.Add(m_usb, &m_monitor);
        StartBackend();
        // Starts as Other, so the check for None proves that Open wrote the result.
        EUsbOpenError why = EUsbOpenError::Other;
        auto handle = m_backend->Open(PathOf(m_usb), &why);
        EXPECT_EQ(why, EUsbOpenError::None);
        if (handle) {
            EXPECT_TRUE(handle->OpenPipes());
        }
        return handle;
    }

    // Reads into buffer on a thread of its own and cancels until the read has ended; false
    // when it never ended (the monitor then lets it go, so the test fails without hanging).
    bool ReadThenCancel(IUsbHandle& handle, std::uint8_t* buffer, std::size_t size,
                        CUsbReadResult& result) {
        // result is a plain object written by the reader thread; the caller reads it after join,
        // which makes the write visible. The join also has to come before the return, because the
        // thread refers to done, a local of this function.
        std::atomic<bool> done{false};
        std::thread reader([&] {
            // This timeout is far beyond WaitFor's limit, so within that limit it is the cancel
            // that ends the read.
            result = handle.ReadPacket(buffer, size, 600000);
            done = true;
        });
        // A cancel that comes before the read is in flight has nothing to stop: repeat it.
        const bool stopped = WaitFor([&] {
            handle.CancelRead();
            return done.load();
        });
        if (!stopped) {
            m_monitor.QueueRead(EUsbRead::Data, {1}); // let the reader go before failing
        }
        reader.join();
        return stopped;
    }
};

// Each of the other devices misses the match by one property. 0x0110 and 0x00FF lie just outside
// 0x0100 to 0x010F; 0x0102 and 0x0103 lie inside it and are ruled out by interface class or
// endpoint size alone. Open applies the same match as Enumerate, and a request count of zero shows
// that the device was turned down without being talked to.
TEST_F(LibusbBackendTest, EnumerationListsOnlyMonitorsAndOpensNothingElse) {
    struct Other {
        const char* what;
        CEmulatedUsbDevice usb;
    };
    std::vector<Other> others = {
        {"product ID above the range", {0x1234, 0x0110, 1, 3, "3"}},
        {"product ID below the range", {0x1234, 0x00FF, 1, 4, "4"}},
        {"mass-storage interface", {0x1234, 0x0102, 1, 5, "5", 0x08}},
        {"512-byte bulk endpoints", {0x1234, 0x0103, 1, 6, "6", 0xFF, 512}},
    };
    m_bus.Add(m_usb, &m_monitor);
    std::vector<int> ids;
    for (const Other& o : others) {
        ids.push_back(m_bus.Add(o.usb, nullptr));
    }
    StartBackend();

    const auto found = m_backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "usb#vid_1234&pid_0105#1-2");
    EXPECT_EQ(found[0].productId, 0x0105);

    for (std::size_t i = 0; i < others.size(); ++i) {
        EUsbOpenError why = EUsbOpenError::None;
        EXPECT_EQ(m_backend->Open(PathOf(others[i].usb), &why), nullptr) << others[i].what;
        EXPECT_EQ(why, EUsbOpenError::NotFound) << others[i].what;
        EXPECT_EQ(m_bus.RequestCount(ids[i]), 0) << others[i].what << " was opened";
    }
}

// Without a filter both monitors are found, with 0x1234 one, with 0x4321 none. The hub, product ID
// 0x0002, is not listed in any case; it is the parent of location 1-1.4.
TEST_F(LibusbBackendTest, VendorFilterNarrowsTheMatch) {
    CEmulatedUsbDevice hub{0x1D6B, 0x0002, 1, 8, "1", 0x09};
    CEmulatedUsbDevice other{0xABCD, 0x010F, 1, 7, "1.4"}; // behind the hub
    m_bus.Add(m_usb, &m_monitor);
    m_bus.Add(hub, nullptr);
    m_bus.Add(other, nullptr);
    struct Case {
        std::optional<std::uint16_t> vendor;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"usb#vid_1234&pid_0105#1-2", "usb#vid_abcd&pid_010f#1-1.4"}},
        {0x1234, {"usb#vid_1234&pid_0105#1-2"}},
        {0x4321, {}},
    };
    for (const Case& c : cases) {
        CLibusbBackend backend(c.vendor);
        std::vector<std::string> paths;
        for (const auto& info : backend.Enumerate()) {
            paths.push_back(info.path);
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.paths) << (c.vendor ? *c.vendor : -1);
        if (c.vendor == 0x4321) {
            // The filter governs Open too: this monitor is plugged in and its path is exact, yet
            // the result is null.
            EXPECT_EQ(backend.Open("usb#vid_1234&pid_0105#1-2"), nullptr);
        }
    }
}

TEST_F(LibusbBackendTest, OpensByPathAndReportsDescriptorAndReadiness) {
    m_bus.Add(m_usb, &m_monitor);
    StartBackend();
    EUsbOpenError why = EUsbOpenError::Other;
    // Vendor and location are those of the monitor present, but the product is 0x0106 instead of
    // 0x0105: the whole path has to match, not just the place on the bus.
    EXPECT_EQ(m_backend->Open("usb#vid_1234&pid_0106#1-2", &why), nullptr);
    EXPECT_EQ(why, EUsbOpenError::NotFound);

    // Paths compare without regard to case, as the device-number rule reads them.
    auto handle = m_backend->Open("USB#VID_1234&PID_0105#1-2", &why);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(why, EUsbOpenError::None);
    std::uint8_t desc[USB_DEVICE_DESCRIPTOR_SIZE] = {};
    ASSERT_TRUE(handle->GetDeviceDescriptor(desc));
    EXPECT_EQ(desc[0], 18);
    EXPECT_EQ(desc[1], 1);
    EXPECT_EQ(desc[8] | desc[9] << 8, 0x1234);
    EXPECT_EQ(desc[10] | desc[11] << 8, 0x0105);
    EXPECT_TRUE(handle->IsReady());
    EXPECT_TRUE(handle->OpenPipes());
}

TEST_F(LibusbBackendTest, VendorControlTransfersBothWays) {
    m_monitor.AnswerControl(0x21, {1, 2, 3, 4, 5});
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);

    std::uint8_t in[16] = {};
    std::size_t actual = 0;
    // The buffer holds 16 bytes and the monitor sends 5. A shorter answer is a success, and actual
    // tells how much of the buffer is valid.
    ASSERT_TRUE(handle->ControlIn(0x21, 0x0913, 0, in, sizeof in, &actual));
    EXPECT_EQ(actual, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    const std::uint8_t out[3] = {9, 8, 7};
    ASSERT_TRUE(handle->ControlOut(0x30, 0x00FE, 0, out, sizeof out));
    // A request the monitor does not answer is stalled, and reported as a failure.
    EXPECT_FALSE(handle->ControlIn(0x22, 0, 0, in, sizeof in, &actual));
    EXPECT_EQ(actual, 0u);

    const auto controls = m_monitor.Controls();
    // Three requests were made, but the stalled 0x22 is not in the monitor's record, so the OUT
    // request stands at index 1.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_TRUE(controls[0].in);
    EXPECT_EQ(controls[0].request, 0x21);
    EXPECT_EQ(controls[0].value, 0x0913);
    EXPECT_FALSE(controls[1].in);
    EXPECT_EQ(controls[1].request, 0x30);
    EXPECT_EQ(controls[1].value, 0x00FE);
    EXPECT_EQ(controls[1].index, 0);
    EXPECT_EQ(controls[1].data, (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST_F(LibusbBackendTest, BulkPipesCarryPacketsAndAnEmptyWaitIsNothing) {
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);

    std::uint8_t buffer[USB_PACKET_SIZE] = {};
    // No packet is queued, so the read times out. That is an outcome of its own and not an error,
    // so a reader can simply try again.
    const CUsbReadResult none = handle->ReadPacket(buffer, sizeof buffer, 50);
    EXPECT_EQ(none.outcome, EUsbRead::Nothing);
    EXPECT_EQ(none.length, 0u);

    m_monitor.QueueRead(EUsbRead::Data, Packet(0x40));
    m_monitor.QueueRead(EUsbRead::Data, {0xA5, 0x5A});
    CUsbReadResult r = handle->ReadPacket(buffer, sizeof buffer, 5000);
    ASSERT_EQ(r.outcome, EUsbRead::Data);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + r.length), Packet(0x40));
    r = handle->ReadPacket(buffer, sizeof buffer, 5000);
    ASSERT_EQ(r.outcome, EUsbRead::Data);
    // The two-byte packet ends the read although the buffer has room for a full one, so length,
    // not the buffer size, says what is valid.
    EXPECT_EQ(r.length, 2u);
    EXPECT_EQ(buffer[0], 0xA5);

    const auto out = Packet(0x10);
    EXPECT_TRUE(handle->WritePacket(out.data(), out.size()));
    ASSERT_EQ(m_monitor.Writes().size(), 1u);
    EXPECT_EQ(m_monitor.Writes()[0], out);
}

TEST_F(LibusbBackendTest, CancelReadEndsAPendingRead) {
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);
    CUsbReadResult result;
    std::uint8_t buffer[USB_PACKET_SIZE];
    ASSERT_TRUE(ReadThenCancel(*handle, buffer, sizeof buffer, result));
    // A cancelled read that got no bytes has the same outcome as a timeout; the result alone does
    // not tell the two apart.
    EXPECT_EQ(result.outcome, EUsbRead::Nothing);
}

// A read that ends early is not necessarily empty. Reporting Nothing would lose the bytes already
// transferred and leave a gap in the stream, so the backend returns them as Data with their real
// length, here 3.
TEST_F(LibusbBackendTest, BytesThatArrivedBeforeAReadEndedAreKept) {
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);
    const std::vector<std::uint8_t> partial = {0x5A, 0x01, 0x02};
    std::uint8_t buffer[USB_PACKET_SIZE] = {};

    // Timed out: libusb discards the read, and the device had already sent three bytes.
    m_bus.SetDiscardedReadBytes(0, partial);
    CUsbReadResult r = handle->ReadPacket(buffer, sizeof buffer, 50);
    ASSERT_EQ(r.outcome, EUsbRead::Data);
    ASSERT_EQ(r.length, partial.size());
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), buffer));

    // Cancelled: the same.
    std::fill(std::begin(buffer), std::end(buffer), 0);
    // A discarded read uses up the emulated bytes, so they are set again here; the last read of
    // the test relies on that to find nothing.
    m_bus.SetDiscardedReadBytes(0, partial);
    ASSERT_TRUE(ReadThenCancel(*handle, buffer, sizeof buffer, r));
    ASSERT_EQ(r.outcome, EUsbRead::Data);
    ASSERT_EQ(r.length, partial.size());
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), buffer));

    // Without bytes on the way a timeout is still nothing read.
    EXPECT_EQ(handle->ReadPacket(buffer, sizeof buffer, 50).outcome, EUsbRead::Nothing);
}

TEST_F(LibusbBackendTest, CancelTransfersEndsAControlRequestTheMonitorDoesNotAnswer) {
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);
    m_bus.SetControlsUnanswered(0, true);
    // One IN, one OUT, and both at once (a caller that gave up on the command lock).
    const std::vector<std::vector<bool>> cases{{true}, {false}, {true, false}};
    for (const std::vector<bool>& requests : cases) {
        SCOPED_TRACE(requests.size() == 2 ? "both" : requests[0] ? "in" : "out");
        std::atomic<int> done{0};
        std::atomic<int> succeeded{0};
        std::vector<std::thread> requesters;
        for (bool in : requests) {
            requesters.emplace_back([&, in] {
                std::uint8_t record[1] = {1};
                if (in ? handle->ControlIn(5, 0, 0, record, sizeof record)
                       : handle->ControlOut(2, 0, 0, record, sizeof record)) {
                    ++succeeded;
                }
                ++done;
            });
        }
        // Well inside the transfer limit; a cancel before a request is in flight is missed.
        const int count = static_cast<int>(requests.size());
        // Requests left alone would end at the full control timeout, so finishing within half of
        // it is the cancel's work. In the third case done has to reach 2, so both requests must be
        // ended.
        const bool stopped = WaitFor(
            [&] {
                handle->CancelTransfers();
                return done.load() == count;
            },
            std::chrono::milliseconds(USB_CONTROL_TIMEOUT_MS / 2));
        for (std::thread& t : requesters) {
            t.join();
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(succeeded.load(), 0);
    }
    // The device answers again: requests go through as before.
    m_bus.SetControlsUnanswered(0, false);
    std::uint8_t record[1] = {};
    EXPECT_TRUE(handle->ControlOut(2, 0, 0, record, sizeof record));
}

TEST_F(LibusbBackendTest, ReadFailuresMapToOutcomesAndTheirResets) {
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);
    std::uint8_t buffer[USB_PACKET_SIZE];

    // A stalled IN pipe: broken pipe, and the reset clears the halt on the IN endpoint.
    m_monitor.QueueRead(EUsbRead::BrokenPipe);
    EXPECT_EQ(handle->ReadPacket(buffer, sizeof buffer, 5000).outcome, EUsbRead::BrokenPipe);
    EXPECT_TRUE(handle->ResetPipe(EUsbPipe::In));
    EXPECT_EQ(m_monitor.PipeResets(EUsbPipe::In), 1);
    EXPECT_EQ(m_monitor.PipeResets(EUsbPipe::Out), 0);

    // A failed transfer: device error; the device reset reaches the monitor and works...
    m_monitor.QueueRead(EUsbRead::DeviceError);
    EXPECT_EQ(handle->ReadPacket(buffer, sizeof buffer, 5000).outcome, EUsbRead::DeviceError);
    EXPECT_TRUE(handle->ResetDevice());
    EXPECT_EQ(m_monitor.DeviceResets(), 1);
    m_monitor.QueueRead(EUsbRead::Data, {7});
    // The same handle reads on after the reset, without its pipes being opened again.
    EXPECT_EQ(handle->ReadPacket(buffer, sizeof buffer, 5000).outcome, EUsbRead::Data);

    // ...or is refused.
    m_monitor.SetDeviceResetWorks(false);
    m_monitor.QueueRead(EUsbRead::DeviceError);
    EXPECT_EQ(handle->ReadPacket(buffer, sizeof buffer, 5000).outcome, EUsbRead::DeviceError);
    EXPECT_FALSE(handle->ResetDevice());
    // The refused reset still reached the monitor and was counted, so the total is 2 although
    // ResetDevice returned false.
    EXPECT_EQ(m_monitor.DeviceResets(), 2);
}

TEST_F(LibusbBackendTest, AnUnpluggedMonitorIsADeviceErrorWhoseResetFails) {
    auto handle = OpenMonitor();
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> done{false};
    CUsbReadResult result;
    std::thread reader([&] {
        std::uint8_t buffer[USB_PACKET_SIZE];
        // Reads that time out before the unplug return Nothing and are repeated, so the loop ends
        // at the first other outcome, the one the unplug causes.
        do {
            result = handle->ReadPacket(buffer, sizeof buffer, 200);
        } while (result.outcome == EUsbRead::Nothing);
        done = true;
    });
    std::this_thread::sleep_for(50ms);
    m_bus.Unplug(0);
    const bool stopped = WaitFor([&] { return done.load(); });
    if (!stopped) {
        handle->CancelRead();
    }
    reader.join();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(result.outcome, EUsbRead::DeviceError);
    EXPECT_FALSE(handle->ResetDevice());
    // The reset fails without getting to the monitor: with the device gone there is nothing left
    // to carry it.
    EXPECT_EQ(m_monitor.DeviceResets(), 0);
    EXPECT_FALSE(handle->IsReady());
    const std::uint8_t out[1] = {1};
    EXPECT_FALSE(handle->WritePacket(out, 1));
}

TEST_F(LibusbBackendTest, AccessDeniedIsReportedWithItsCauseAndFix) {
    m_bus.Add(m_usb, &m_monitor);
    m_bus.DenyAccess(0);
    StartBackend();
    ASSERT_EQ(m_backend->Enumerate().size(), 1u); // present, listed without being opened
    EUsbOpenError why = EUsbOpenError::None;
    {
        // A privileged process can bypass file permissions, so the override is given up around the
        // Open call, and the test is skipped where the permissions still do not apply.
        CNoFileAccessOverride asUser;
        if (!asUser.PermissionsApply()) {
            GTEST_SKIP() << "file permissions cannot be made to apply to this process";
        }
        EXPECT_EQ(m_backend->Open(PathOf(m_usb), &why), nullptr);
    }
    // The monitor was listed, so a failure to open it has to be told apart from NotFound: the
    // user's remedy is a different one.
    EXPECT_EQ(why, EUsbOpenError::AccessDenied);

    const std::string text = UsbAccessDeniedText();
    EXPECT_NE(text.find("permission"), std::string::npos);
    EXPECT_NE(text.find("udevadm"), std::string::npos);
}

TEST_F(LibusbBackendTest, HotplugReportsArrivalAndRemovalOfMonitorsOnly) {
    StartBackend();
    // The callback runs on a thread other than the test's, so the lock guards both the vector and
    // the thread ID, and count takes it for each look.
    std::mutex lock;
    std::vector<std::pair<bool, std::string>> reports;
    std::thread::id callbackThread;
    ASSERT_TRUE(m_backend->SetHotplugCallback([&](bool arrived, const std::string& path) {
        std::lock_guard<std::mutex> guard(lock);
        reports.emplace_back(arrived, path);
        callbackThread = std::this_thread::get_id();
    }));
    auto count = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return reports.size();
    };

    m_bus.Add({0x1234, 0x0120, 1, 9, "9"}, nullptr); // not a monitor: no report
    const int monitor = m_bus.Add(m_usb, &m_monitor);
    // Waiting for the arrival before unplugging keeps the two events apart; a device pulled too
    // soon might be gone before the backend has looked at it.
    ASSERT_TRUE(WaitFor([&] { return count() >= 1; }));
    m_bus.Unplug(monitor);
    ASSERT_TRUE(WaitFor([&] { return count() >= 2; }));

    // Once cleared, no report comes any more.
    ASSERT_TRUE(m_backend->SetHotplugCallback(nullptr));
    CEmulatedUsbDevice later = m_usb;
    later.deviceNumber = 10;
    later.port = "3";
    m_bus.Add(later, nullptr);
    // Waits until the backend can see the new device, since checking the reports before it has
    // arrived would prove nothing. The first monitor is unplugged by now and the device on port 9
    // does not match, hence a size of 1.
    ASSERT_TRUE(WaitFor([&] { return m_backend->Enumerate().size() == 1; }));

    // Taken after the last call of count, which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], std::make_pair(true, PathOf(m_usb)));
    EXPECT_EQ(reports[1], std::make_pair(false, PathOf(m_usb)));
    EXPECT_NE(callbackThread, std::this_thread::get_id());
}

} // namespace
