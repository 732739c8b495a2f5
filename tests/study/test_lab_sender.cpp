// The sender against a real PostgreSQL server of the test's own: whatever the server does
// (down at start, stopped in the middle, its connection cut, slow, refusing the PC's role),
// every row of the PC's store reaches it exactly once, in chain order, and the PC's own
// writes never wait on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pg_cluster.h"
#include "store_fixture.h"
#include "study/lab_sender.h"
#include "study/pg_store.h"
#include "study/sqlite_store.h"
#include "study/study_chain.h"

namespace {

using namespace std::chrono_literals;

// Fast retries: the tests wait on what the server holds, never on a clock of their own.
CLabSenderOptions Quick() {
    CLabSenderOptions o;
    o.retryFirstMs = 50;
    o.retryMaxMs = 400;
    o.checkMs = 100;
    o.connectTimeoutS = 3;
    o.batchRows = 50;
    return o;
}

class LabSender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!m_server.Start(why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(m_server.Psql("CREATE DATABASE study"), 0);
        std::string report;
        CStoreResult r = InitPgStore(m_server.ConnInfo("study"), {}, report);
        ASSERT_TRUE(r.Ok()) << r.message;
        ASSERT_EQ(m_server.Psql("CREATE ROLE labpc LOGIN IN ROLE tenvra_pc;"
                                "CREATE ROLE reader LOGIN IN ROLE tenvra_reader"),
                  0);
    }
    std::string Pc() const { return m_server.ConnInfo("study", "labpc"); }

    // Appends n measurements of the given monitor to the store at path.
    static void Append(const std::string& path, int n, int device, int from = 0) {
        CStoreResult r;
        auto store = OpenSqliteStore(path, r);
        ASSERT_TRUE(store) << r.message;
        for (int i = from; i < from + n; ++i) {
            CStudyMeasurement m = SampleMeasurement(i, device);
            bool stored = false;
            ASSERT_TRUE(store->AppendMeasurement(m, stored).Ok());
        }
    }

    // Rows of the origin's chain the server holds, 0 while it cannot be read.
    std::int64_t ServerHead(const std::string& origin) {
        CStoreResult r;
        auto server = OpenPgStore(m_server.ConnInfo("study"), r);
        CChainLink head;
        if (!server || !server->ChainHead(origin, head).Ok()) {
            return -1;
        }
        return head.seq;
    }

    // Polls the server (bounded, generous) until it holds seq rows of the origin's chain.
    bool WaitForHead(const std::string& origin, std::int64_t seq) {
        for (int i = 0; i < 1200; ++i) {
            if (ServerHead(origin) == seq) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static std::string OriginOf(const std::string& path) {
        CStoreResult r;
        auto store = OpenSqliteStore(path, r);
        return store ? store->Origin() : std::string();
    }

    // Every row on the server is once there, continues its chain and keeps its hash.
    void ExpectChainsIntact(std::size_t measurements) {
        CStoreResult r;
        auto server = OpenPgStore(m_server.ConnInfo("study"), r);
        ASSERT_TRUE(server) << r.message;
        std::string origin;
        std::int64_t seq = 0;
        std::string prev;
        std::size_t count = 0;
        ASSERT_TRUE(server
                        ->WalkChains([&](const CChainRow& row) {
                            const CChainLink& link =
                                row.measurement ? row.measurement->link : row.event->link;
                            if (link.origin != origin) {
                                origin = link.origin;
                                seq = 0;
                                prev = kChainStart;
                            }
                            EXPECT_EQ(link.seq, seq + 1);
                            EXPECT_EQ(link.prevHash, prev);
                            EXPECT_EQ(row.measurement ? MeasurementHash(*row.measurement)
                                                      : EventHash(*row.event),
                                      link.rowHash);
                            seq = link.seq;
                            prev = link.rowHash;
                            count += row.measurement ? 1 : 0;
                            return true;
                        })
                        .Ok());
        EXPECT_EQ(count, measurements);
    }

    CPgCluster m_server;
};

TEST_F(LabSender, RowsWrittenWhileTheServerIsDownAtStartArriveOnceItIsUp) {
    CTempFolder folder;
    const std::string local = folder / "study.sqlite";
    Append(local, 7, 2);
    m_server.Stop(false);
    std::atomic<int> reports{0};
    CLabSender sender(
        local, Pc(), [&](const CLabStatus&) { ++reports; }, Quick());
    sender.Start();
    for (int i = 0; i < 200 && sender.Status().problem.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    CLabStatus down = sender.Status();
    EXPECT_FALSE(down.reachable);
    EXPECT_EQ(down.waiting, 7);
    EXPECT_EQ(LabStatusText(down), "Lab store: 7 waiting");
    EXPECT_NE(down.problem.find("cannot be reached"), std::string::npos) << down.problem;
    Append(local, 3, 2, 7); // measuring goes on
    ASSERT_TRUE(m_server.Restart());
    ASSERT_TRUE(WaitForHead(OriginOf(local), 10));
    for (int i = 0; i < 200 && sender.Status().waiting != 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(LabStatusText(sender.Status()), "Lab store: up to date");
    sender.Stop();
    ExpectChainsIntact(10);
    EXPECT_GT(reports.load(), 0);
}

TEST_F(LabSender, AServerStoppedAndCutOffWhilePushingGetsEveryRowExactlyOnce) {
    CTempFolder folder;
    const std::string local = folder / "study.sqlite";
    CLabSender sender(local, Pc(), {}, Quick());
    sender.Start();
    // Rows keep coming while the server dies, comes back and has its connections cut.
    std::thread writer([&] {
        for (int i = 0; i < 300; i += 10) {
            Append(local, 10, 5, i);
            sender.Wake();
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    m_server.Stop(true);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(m_server.Restart());
    std::this_thread::sleep_for(200ms);
    // The network's end of an open connection closed under it.
    m_server.Psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                  " WHERE application_name = 'tenvra7bu'");
    writer.join();
    ASSERT_TRUE(WaitForHead(OriginOf(local), 300));
    sender.Stop();
    ExpectChainsIntact(300);
}

TEST_F(LabSender, TwoPcsPushingAtOnceGiveExactlyTheirRowsInTwoValidChains) {
    CTempFolder a;
    CTempFolder b;
    const std::string storeA = a / "study.sqlite";
    const std::string storeB = b / "study.sqlite";
    CLabSender senderA(storeA, Pc(), {}, Quick());
    CLabSender senderB(storeB, Pc(), {}, Quick());
    senderA.Start();
    senderB.Start();
    std::thread pcA([&] {
        for (int i = 0; i < 500; i += 25) {
            Append(storeA, 25, 2, i);
            senderA.Wake();
        }
    });
    std::thread pcB([&] {
        for (int i = 0; i < 500; i += 25) {
            Append(storeB, 25, 7, i);
            senderB.Wake();
        }
    });
    pcA.join();
    pcB.join();
    ASSERT_TRUE(WaitForHead(OriginOf(storeA), 500));
    ASSERT_TRUE(WaitForHead(OriginOf(storeB), 500));
    senderA.Stop();
    senderB.Stop();
    ExpectChainsIntact(1000);
}

TEST_F(LabSender, ARoleThatMayNotInsertIsToldPlainlyAndNothingIsLost) {
    CTempFolder folder;
    const std::string local = folder / "study.sqlite";
    Append(local, 4, 2);
    CLabSender sender(local, m_server.ConnInfo("study", "reader"), {}, Quick());
    sender.Start();
    for (int i = 0; i < 300 && sender.Status().problem.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    const CLabStatus status = sender.Status();
    EXPECT_TRUE(status.reachable);
    EXPECT_EQ(status.waiting, 4);
    EXPECT_NE(status.problem.find("no right"), std::string::npos) << status.problem;
    sender.Stop();
    EXPECT_EQ(ServerHead(OriginOf(local)), 0);
}

TEST_F(LabSender, ASlowServerHoldsUpNeitherThePcsWritesNorTheStop) {
    CTempFolder folder;
    const std::string local = folder / "study.sqlite";
    // Every insert on the server takes two seconds.
    ASSERT_EQ(m_server.Psql("CREATE FUNCTION study_record.slow() RETURNS trigger LANGUAGE"
                            " plpgsql AS $$ BEGIN PERFORM pg_sleep(2); RETURN NEW; END $$;"
                            "CREATE TRIGGER slow BEFORE INSERT ON study_record.measurements"
                            " FOR EACH ROW EXECUTE FUNCTION study_record.slow()",
                            "study"),
              0);
    Append(local, 1, 2);
    CLabSender sender(local, Pc(), {}, Quick());
    sender.Start();
    // Wait until the push is under way on the server.
    bool underWay = false;
    for (int i = 0; i < 400 && !underWay; ++i) {
        underWay = m_server.Psql("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_stat_activity"
                                 " WHERE application_name = 'tenvra7bu' AND query LIKE"
                                 " 'INSERT%') THEN RAISE EXCEPTION 'idle'; END IF; END $$",
                                 "study") == 0;
        if (!underWay) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(underWay);
    // The PC's own store takes rows while the server's statement runs.
    Append(local, 20, 2, 1);
    CStoreResult r;
    auto store = OpenSqliteStore(local, r);
    ASSERT_TRUE(store);
    CChainLink head;
    ASSERT_TRUE(store->ChainHead(store->Origin(), head).Ok());
    EXPECT_EQ(head.seq, 21);
    // The stop cancels the statement instead of waiting for the slow server.
    sender.Stop();
    EXPECT_LE(ServerHead(store->Origin()), 1);
}

} // namespace
