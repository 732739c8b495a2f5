// The request thread: the order the monitor sees, holds, the stop, and a monitor that does
// not answer.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

#include "device/request_thread.h"
#include "device/usb_device.h"
#include "link_sim.h"
#include "platform/events.h"

namespace {

constexpr UINT kDoneMsg = 0x49C;

// Stands in for the window: counts the posts and wakes the test, which handles them as the
// window would.
class CPostCounter : public IMsgTarget {
public:
    bool PostMessage(UINT msg, WPARAM, LPARAM) override {
        if (msg == kDoneMsg) {
            ++m_posts;
            m_posted.Set();
        }
        return true;
    }
    LRESULT SendMessage(UINT, WPARAM, LPARAM) override { return 0; }

    std::atomic<int> m_posts{0};
    CEvent m_posted{false, false};
};

class RequestThread : public SimLink {
protected:
    void SetUp() override {
        m_mon = &Add(0);
        ASSERT_TRUE(m_dev.openDevice(0x100));
        m_requests.Start(m_dev);
    }
    void TearDown() override { m_requests.Stop(); }

    // Handles the outcomes as they come back until done holds (a real-time guard only).
    bool HandleUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            m_window.m_posted.Wait(10);
            m_requests.OnDone();
        }
        return done();
    }
    bool HandleAll() {
        return HandleUntil([this] { return !m_requests.Working() && m_requests.Waiting() == 0; });
    }
    void Command(int code, CRequestThread::Done done = {}) {
        m_requests.Ask([code](CUsbDevice& device) { device.sendCMD(code); }, std::move(done));
    }

    CSimMonitor* m_mon = nullptr;
    CUsbDevice m_dev{m_backend};
    CPostCounter m_window;
    CRequestThread m_requests{m_window, kDoneMsg};
};

TEST_F(RequestThread, TheRestOfAnOperationGoesBeforeWhatWasAskedMeanwhile) {
    // As if each operation had been made on the spot: 1 and what its outcome asks (2, then
    // 3; and 5, asked by the outcome of 2) before 4, which was asked while 1 was under way.
    Command(101, [this] {
        Command(102, [this] { Command(105); });
        Command(103);
    });
    Command(104);
    ASSERT_TRUE(HandleAll());
    EXPECT_EQ(m_mon->Commands(), (std::vector<int>{101, 102, 105, 103, 104}));
}

TEST_F(RequestThread, OneAtATimeAndTheNextOnlyAfterTheOutcomeBeforeWasHandled) {
    Command(101);
    Command(102);
    // The first is made; the second waits until the window has handled the first.
    ASSERT_EQ(m_window.m_posted.Wait(30000), WAIT_OBJECT_0);
    EXPECT_EQ(m_mon->Commands(), (std::vector<int>{101}));
    EXPECT_TRUE(m_requests.Working());
    EXPECT_EQ(m_requests.Waiting(), 1u);
    ASSERT_TRUE(HandleAll());
    EXPECT_EQ(m_mon->Commands(), (std::vector<int>{101, 102}));
}

TEST_F(RequestThread, AHoldKeepsTheNextRequestBackUntilItsRelease) {
    m_requests.Hold();
    Command(101);
    m_requests.OnDone();
    EXPECT_EQ(m_requests.UnderWay(), 0u);
    EXPECT_EQ(m_requests.Waiting(), 1u);
    EXPECT_TRUE(m_mon->Commands().empty());
    // What the rest of the paused operation asks goes first.
    m_requests.Continue([this] { Command(102); });
    m_requests.Release();
    ASSERT_TRUE(HandleAll());
    EXPECT_EQ(m_mon->Commands(), (std::vector<int>{102, 101}));
}

TEST_F(RequestThread, TheStopCancelsWhatTheMonitorHoldsAndEveryOutcomeStillComesBack) {
    m_mon->HoldControl(1);
    auto state = std::make_shared<int>(-1);
    int outcomes = 0;
    m_requests.Ask([state](CUsbDevice& device) { *state = device.getState(); },
                   [&] { ++outcomes; });
    Command(101, [&] { ++outcomes; });
    ASSERT_TRUE(m_mon->WaitHeldControls(1, 30000));
    const auto before = std::chrono::steady_clock::now();
    m_requests.Stop();
    // Far below the transfer limit: the stop does not wait for the monitor.
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(USB_CONTROL_LIMIT_MS));
    EXPECT_EQ(m_mon->HeldControls(), 0);
    m_requests.OnDone();
    EXPECT_EQ(outcomes, 2);
    EXPECT_EQ(*state, DEV_STATE_UNREAD);
    EXPECT_TRUE(m_mon->Commands().empty()) << "the request that waited was dropped";
    // Without a thread a request is not made, and its outcome comes back all the same.
    Command(102, [&] { ++outcomes; });
    EXPECT_EQ(m_window.m_posted.Wait(30000), WAIT_OBJECT_0);
    m_requests.OnDone();
    EXPECT_EQ(outcomes, 3);
    EXPECT_TRUE(m_mon->Commands().empty());
}

TEST_F(RequestThread, AHeldTransferFailsAtTheTransferLimitOnTheMonitorsClock) {
    m_mon->HoldRequest(REQ_GET_STATE, 1);
    auto state = std::make_shared<int>(-1);
    bool came = false;
    m_requests.Ask([state](CUsbDevice& device) { *state = device.getState(); },
                   [&] { came = true; });
    ASSERT_TRUE(m_mon->WaitHeldControls(1, 30000));
    m_clock.AdvanceMs(USB_CONTROL_LIMIT_MS - 1);
    m_requests.OnDone();
    EXPECT_EQ(m_mon->HeldControls(), 1) << "still within the limit";
    EXPECT_FALSE(came);
    m_clock.AdvanceMs(1);
    ASSERT_TRUE(HandleUntil([&] { return came; }));
    EXPECT_EQ(*state, DEV_STATE_UNREAD) << "a transfer past the limit fails";
    // The next one is answered.
    m_requests.Ask([state](CUsbDevice& device) { *state = device.getState(); });
    ASSERT_TRUE(HandleAll());
    EXPECT_EQ(*state, DEV_STATE_VIEW);
}

} // namespace
