#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "device/request_spacing.h"
#include "device/usb_device.h"
#include "link_sim.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Time that passes only when the test says so or a sleep asks for it; every sleep is kept.
class CFakeRequestClock : public IRequestClock {
public:
    TimePoint Now() override { return m_now; }
    void SleepUntil(TimePoint until) override {
        m_sleeps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(until - m_now));
        m_now = std::max(m_now, until);
    }
    void Advance(std::chrono::microseconds d) { m_now += d; }
    std::vector<std::chrono::microseconds> TakeSleeps() { return std::exchange(m_sleeps, {}); }

private:
    TimePoint m_now{std::chrono::hours(1)};
    std::vector<std::chrono::microseconds> m_sleeps;
};

TEST(RequestSpacing, WaitsOnlyForWhatIsLeftOfTheGap) {
    using us = std::chrono::microseconds;
    constexpr EUsbRequest C = EUsbRequest::Control, W = EUsbRequest::Write;
    struct Case {
        const char* what;
        EUsbRequest before, next;
        us idle; // from the end of before to the asking of next
        us slept; // 0: went out at once
    } cases[] = {
        {"control right after a control", C, C, us(0), us(4000)},
        {"control 1.5 ms after a control", C, C, us(1500), us(2500)},
        {"control after a long idle", C, C, us(500000), us(0)},
        {"control just at the gap", C, C, us(4000), us(0)},
        {"write right after a control", C, W, us(0), us(2000)},
        {"write 1 ms after a control", C, W, us(1000), us(1000)},
        {"control right after a write", W, C, us(0), us(2000)},
        {"control after an idle write", W, C, us(3000), us(0)},
        {"writes follow each other", W, W, us(0), us(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeRequestClock clock;
        CRequestSpacing spacing(&clock);
        // The very first request goes out at once.
        { CSpacedRequest first(spacing, c.before); }
        clock.Advance(c.idle);
        { CSpacedRequest next(spacing, c.next); }
        const auto sleeps = clock.TakeSleeps();
        if (c.slept.count() == 0) {
            EXPECT_TRUE(sleeps.empty());
        } else {
            EXPECT_EQ(sleeps, std::vector<us>{c.slept});
        }
    }
}

TEST(RequestSpacing, TheGapCountsFromTheLatestEndOfEachKind) {
    // Control, then a write 2 ms later: the next control waits for the control's 4 ms, not
    // only for the write's 2 ms.
    CFakeRequestClock clock;
    CRequestSpacing spacing(&clock);
    { CSpacedRequest c(spacing, EUsbRequest::Control); }
    { CSpacedRequest w(spacing, EUsbRequest::Write); }
    EXPECT_EQ(clock.TakeSleeps(), std::vector<std::chrono::microseconds>{milliseconds(2)});
    { CSpacedRequest c(spacing, EUsbRequest::Control); }
    // 4 ms after the first control is 2 ms after the write.
    EXPECT_EQ(clock.TakeSleeps(), std::vector<std::chrono::microseconds>{milliseconds(2)});
}

class RequestSpacingLink : public SimLink {
protected:
    void SetUp() override {
        m_mon = &Add(3);
        ASSERT_TRUE(m_dev.openDevice(0x103));
    }
    CSimMonitor* m_mon = nullptr;
    CFakeRequestClock m_requestClock;
    CUsbDevice m_dev{m_backend, &m_requestClock};
};

TEST_F(RequestSpacingLink, AStatePollAfterAQuietSpellDoesNotWait) {
    m_dev.getState();
    m_requestClock.TakeSleeps();
    m_requestClock.Advance(milliseconds(500));
    EXPECT_NE(m_dev.getState(), DEV_STATE_UNREAD);
    EXPECT_TRUE(m_requestClock.TakeSleeps().empty());
    // Requests that follow each other closely are still kept apart.
    EXPECT_TRUE(m_dev.sendView());
    std::uint8_t packet[PACKET_SIZE] = {PKT_ANIMAL};
    m_dev.sendAnimalInfo(packet);
    EXPECT_EQ(m_requestClock.TakeSleeps(),
              (std::vector<std::chrono::microseconds>{milliseconds(4), milliseconds(2)}));
}

TEST_F(RequestSpacingLink, AWriteIsNotHeldBehindAPollTheMonitorHolds) {
    // The write waits a little for the poll under way, then goes out while the poll still
    // hangs: the window is not held for anything like a lock wait.
    m_mon->HoldControl(1);
    std::thread poller([&] {
        std::uint8_t status[DEVICE_STATUS_SIZE] = {};
        m_dev.getStatus(status);
    });
    ASSERT_TRUE(m_mon->WaitHeldControls(1, 10000));
    std::uint8_t packet[PACKET_SIZE] = {PKT_ANIMAL};
    const auto t0 = Clock::now();
    EXPECT_TRUE(m_dev.sendAnimalInfo(packet));
    const auto waited = Clock::now() - t0;
    const int heldAfter = m_mon->HeldControls();
    m_mon->ReleaseControl();
    poller.join();
    EXPECT_EQ(heldAfter, 1);
    EXPECT_LT(waited, milliseconds(USB_CMD_LOCK_WAIT_MS / 2));
}

// A monitor that keeps when each request began and ended on the real clock, and takes a
// little while over each.
class CTimingHandle : public IUsbHandle {
public:
    struct CSpan {
        EUsbRequest kind;
        Clock::time_point start, end;
    };
    std::vector<CSpan> Spans() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spans;
    }

    bool GetDeviceDescriptor(std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) override {
        std::fill(std::begin(d), std::end(d), 0);
        d[10] = 0x01;
        d[11] = 0x01;
        return true;
    }
    bool IsReady() override { return true; }
    bool OpenPipes() override { return true; }
    bool ControlIn(std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t* data,
                   std::size_t length, std::size_t* actual) override {
        Take(EUsbRequest::Control);
        std::fill(data, data + length, 0);
        *actual = length;
        return true;
    }
    bool ControlOut(std::uint8_t, std::uint16_t, std::uint16_t, const std::uint8_t*,
                    std::size_t) override {
        Take(EUsbRequest::Control);
        return true;
    }
    CUsbReadResult ReadPacket(std::uint8_t*, std::size_t, unsigned) override {
        return {EUsbRead::Nothing, 0};
    }
    void CancelRead() override {}
    void CancelTransfers() override {}
    bool WritePacket(const std::uint8_t*, std::size_t) override {
        Take(EUsbRequest::Write);
        return true;
    }
    bool ResetPipe(EUsbPipe) override { return true; }
    bool ResetDevice() override { return true; }

private:
    void Take(EUsbRequest kind) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spans.push_back({kind, start, Clock::now()});
    }
    std::mutex m_mutex;
    std::vector<CSpan> m_spans;
};

class CTimingBackend : public IUsbBackend {
public:
    CTimingHandle* handle = nullptr;
    std::vector<CUsbDeviceInfo> Enumerate() override {
        CUsbDeviceInfo info;
        info.path = "timing";
        info.productId = 0x101;
        return {info};
    }
    std::unique_ptr<IUsbHandle> Open(const std::string&, EUsbOpenError*) override {
        auto h = std::make_unique<CTimingHandle>();
        handle = h.get();
        return h;
    }
    bool SetHotplugCallback(HotplugCallback) override { return false; }
};

TEST(RequestSpacingThreads, RequestsOfBothThreadsAreNeverCloserThanTheGap) {
    // The user-interface thread's commands, polls and writes against the status thread's
    // polls, on the real clock: whatever the machine's speed, no two requests come closer.
    CTimingBackend backend;
    CUsbDevice dev(backend);
    ASSERT_TRUE(dev.openDevice(0x101));
    std::thread status([&] {
        std::uint8_t record[DEVICE_STATUS_SIZE] = {};
        for (int i = 0; i < 40; ++i) {
            dev.getStatus(record);
        }
    });
    std::uint8_t packet[PACKET_SIZE] = {PKT_ANIMAL};
    for (int i = 0; i < 20; ++i) {
        dev.getState();
        dev.sendAnimalInfo(packet);
        dev.sendView();
        dev.sendAnimalInfo(packet);
        dev.sendAnimalInfo(packet);
    }
    status.join();
    std::vector<CTimingHandle::CSpan> spans = backend.handle->Spans();
    ASSERT_EQ(spans.size(), 40u + 20u * 5u);
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    auto gap = [](EUsbRequest before, EUsbRequest next) {
        if (before != next) {
            return milliseconds(2);
        }
        return milliseconds(before == EUsbRequest::Control ? 4 : 0);
    };
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const auto& before = spans[i - 1];
        const auto& next = spans[i];
        SCOPED_TRACE(i);
        EXPECT_GE(next.start - before.end, gap(before.kind, next.kind));
    }
}

} // namespace
