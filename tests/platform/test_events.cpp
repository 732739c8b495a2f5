/*
 * Drives CEvent in manual-reset and auto-reset mode, first on one thread with zero or short waits,
 * then across threads. The first constructor argument selects manual reset and the second the
 * starting state. A wait answers WAIT_OBJECT_0 plus the list index of the event that ended it,
 * WAIT_TIMEOUT or WAIT_FAILED. The threaded tests repeat over several spin lengths or poll up to a
 * deadline, so that the result does not hang on scheduling.
 */
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/events.h"

TEST(Events, ManualResetStaysSetUntilReset) {
    CEvent e(true, false);
    EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);
    e.Set();
    EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
    // The list form must leave a manual-reset event set as well; only the Reset below clears it.
    EXPECT_EQ(CEvent::WaitForAny({&e}, 0), WAIT_OBJECT_0);
    e.Reset();
    EXPECT_EQ(e.Wait(10), WAIT_TIMEOUT);
}

TEST(Events, AutoResetIsConsumedByOneWait) {
    CEvent e(false, true);
    EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(e.Wait(10), WAIT_TIMEOUT);
    e.Set();
    EXPECT_EQ(CEvent::WaitForAny({&e}, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(e.IsSet());
}

TEST(Events, WaitForAnyReportsTheFirstSignalledInListOrder) {
    CEvent stop(true, false), ack(true, false), run(true, false);
    ack.Set();
    run.Set();
    // stop at index 0 is not set, so ack at index 1 wins over run at index 2, although both are
    // set.
    EXPECT_EQ(CEvent::WaitForAny({&stop, &ack, &run}, 0), WAIT_OBJECT_0 + 1);
    stop.Set();
    EXPECT_EQ(CEvent::WaitForAny({&stop, &ack, &run}, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CEvent::WaitForAny({}, 0), WAIT_FAILED);
}

// Without and with a spin that ends before the Set (it then blocks) and one that outlasts it.
constexpr std::chrono::microseconds kSpins[] = {std::chrono::microseconds(0),
                                                std::chrono::microseconds(200),
                                                std::chrono::microseconds(2000000)};

TEST(Events, WaitForAnyWakesWhenAnotherThreadSets) {
    for (auto spin : kSpins) {
        SCOPED_TRACE(spin.count());
        CEvent stop(true, false), ack(false, false);
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ack.Set();
        });
        EXPECT_EQ(CEvent::WaitForAny({&stop, &ack}, INFINITE, spin), WAIT_OBJECT_0 + 1);
        // The thread refers to ack, so it must end before ack goes out of scope.
        setter.join();
        EXPECT_FALSE(ack.IsSet()); // auto reset: taken by the wait
    }
}

TEST(Events, WaitForAnyTimesOutWithNothingSet) {
    for (auto spin : kSpins) {
        SCOPED_TRACE(spin.count());
        CEvent a(true, false), b(false, false);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CEvent::WaitForAny({&a, &b}, 30, spin), WAIT_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    }
}

TEST(Events, EachAutoResetSetReleasesExactlyOneOfManyWaiters) {
    CEvent e(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (CEvent::WaitForAny({&e}, 5000) == WAIT_OBJECT_0) {
                ++released;
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        e.Set();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // An auto-reset event remembers at most one Set, so the next Set has to wait until this
        // one has released its waiter.
        while (released.load() < i + 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(released.load(), i + 1);
    }
    for (auto& t : waiters) {
        t.join();
    }
}
