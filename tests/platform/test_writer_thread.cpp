#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/msg_queue.h"
#include "platform/writer_thread.h"

namespace {

constexpr UINT kDone = 0x4F0;

// What ran where, in order; the work parts and the second parts write it from two threads.
class CTrail {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(what);
    }
    std::vector<std::string> Steps() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

// Takes the writer's done messages until count have come (each job posts one).
void TakeDone(CMsgQueue& queue, int count) {
    for (int i = 0; i < count; ++i) {
        auto msg = queue.TakeMsg(kDone, 10000);
        ASSERT_TRUE(msg.has_value());
    }
}

} // namespace

TEST(WriterThread, WorksJobsInOrderAndRunsTheirSecondPartsOnlyWhenAskedInTheSameOrder) {
    CMsgQueue queue;
    CTrail trail;
    CWriterThread writer(&queue, kDone);
    CEvent held(true, false);
    // The first job is held: the others wait behind it, none overtakes.
    writer.Post(
        [&] {
            held.Wait(INFINITE);
            trail.Add("work 1");
        },
        [&] { trail.Add("finish 1"); });
    writer.Post([&] { trail.Add("work 2"); }, [&] { trail.Add("finish 2"); });
    writer.Post([&] { trail.Add("work 3"); }); // no second part
    EXPECT_EQ(writer.Outstanding(), 3u);
    EXPECT_FALSE(writer.WaitIdle(20));
    EXPECT_EQ(writer.RunFinished(), 0u);
    EXPECT_TRUE(trail.Steps().empty());

    held.Set();
    TakeDone(queue, 3);
    EXPECT_TRUE(writer.WaitIdle(INFINITE));
    EXPECT_TRUE(writer.Idle());
    EXPECT_EQ(trail.Steps(), (std::vector<std::string>{"work 1", "work 2", "work 3"}));
    EXPECT_EQ(writer.Outstanding(), 3u); // worked, their second parts not yet run

    EXPECT_EQ(writer.RunFinished(), 3u);
    EXPECT_EQ(trail.Steps(),
              (std::vector<std::string>{"work 1", "work 2", "work 3", "finish 1", "finish 2"}));
    EXPECT_EQ(writer.Outstanding(), 0u);
}

TEST(WriterThread, ASecondPartThatWaitsInADialogIsNotOvertakenByTheNextOne) {
    // A modal box in a second part runs an event loop, which handles the next done message.
    CMsgQueue queue;
    CTrail trail;
    CWriterThread writer(&queue, kDone);
    writer.Post({}, [&] {
        trail.Add("box opens");
        EXPECT_EQ(writer.RunFinished(), 0u); // the dialog's loop: nothing runs inside it
        EXPECT_EQ(writer.Outstanding(), 2u); // this one and the next
        trail.Add("box closed");
        writer.Post({}, [&] { trail.Add("3"); });
    });
    writer.Post({}, [&] { trail.Add("2"); });
    TakeDone(queue, 2);
    std::size_t ran = writer.RunFinished(); // the box's own job may have ended meanwhile
    EXPECT_TRUE(writer.WaitIdle(INFINITE));
    ran += writer.RunFinished();
    EXPECT_EQ(ran, 3u);
    EXPECT_EQ(trail.Steps(), (std::vector<std::string>{"box opens", "box closed", "2", "3"}));
}

TEST(WriterThread, StopWaitsForTheWorkUnderWayAndRefusesNewJobs) {
    CMsgQueue queue;
    std::atomic<int> worked{0};
    CWriterThread writer(&queue, kDone);
    CEvent started(true, false), held(true, false);
    writer.Post([&] {
        started.Set();
        held.Wait(INFINITE);
        ++worked;
    });
    writer.Post([&] { ++worked; });
    ASSERT_EQ(started.Wait(10000), WAIT_OBJECT_0);
    std::thread release([&] { held.Set(); });
    EXPECT_TRUE(writer.Stop(INFINITE)); // joined after both jobs
    release.join();
    EXPECT_EQ(worked.load(), 2);
    EXPECT_FALSE(writer.Post([&] { ++worked; }));
    EXPECT_EQ(writer.RunFinished(), 0u); // second parts are dropped at the stop
}

TEST(WriterThread, AStopWhoseBoundRunsOutLetsTheThreadFinishOnWhatItsJobsOwn) {
    struct CHold {
        CEvent held{true, false};
        CEvent done{true, false};
    };
    auto hold = std::make_shared<CHold>();
    auto queue = std::make_unique<CMsgQueue>();
    {
        CWriterThread writer(queue.get(), kDone);
        writer.Post([hold] { hold->held.Wait(INFINITE); });
        writer.Post([hold] { hold->done.Set(); }); // queued behind: still worked
        EXPECT_FALSE(writer.Stop(20));
        EXPECT_FALSE(writer.Post([] {}));
    }              // the writer object goes while its thread is still held
    queue.reset(); // and so does the target: a thread let go of tells nobody
    hold->held.Set();
    EXPECT_EQ(hold->done.Wait(10000), WAIT_OBJECT_0);
}

TEST(WriterThread, TheDestructorWorksEveryJobPosted) {
    std::atomic<int> worked{0};
    {
        CWriterThread writer(nullptr, 0); // nobody told: polled
        for (int i = 0; i < 50; ++i) {
            writer.Post([&] { ++worked; });
        }
    }
    EXPECT_EQ(worked.load(), 50);
}
