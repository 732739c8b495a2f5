// The lab store over the loopback: how fast a PC's rows reach a PostgreSQL server, and how
// long a result takes from the PC's own store to the server. The server is a private one
// (initdb into a temporary folder) with fsync on, reached over TCP on 127.0.0.1 as a lab PC
// reaches its server; skipped where the server's programs are missing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "pg_cluster.h"
#include "study/lab_sender.h"
#include "study/pg_store.h"
#include "study/sqlite_store.h"
#include "study/study_identity.h"

namespace {

CStudyMeasurement Row(int n) {
    CStudyMeasurement m;
    m.id = NewRecordId();
    m.host = "labpc";
    m.user = "tech";
    m.device = 2;
    m.deviceVersion = "NX7B V2.05";
    m.utcMs = 1'797'000'000'000 + std::int64_t{n} * 60'000;
    m.utcOffsetMin = 60;
    m.stamp = "261218140307";
    m.animal = "A" + std::to_string(n % 40);
    m.study = "S-12";
    m.weight = "25 g";
    m.sexAge = "M 8w";
    m.sbp = 110 + n % 20;
    m.mbp = 90 + n % 10;
    m.dbp = 75 + n % 7;
    m.rate = 600 + n % 50;
    m.kept = m.saved = true;
    m.dataFile = "/data/A-" + std::to_string(n) + ".001";
    m.dataSha256 = std::string(64, 'a');
    m.setId = "set-1";
    return m;
}

// One durable server and a fresh database per benchmark.
struct CLab {
    CPgCluster server;
    std::string folder;
    std::string conninfo;
    bool ok = false;
    std::string why;

    explicit CLab(const std::string& db) {
        if (!server.Start(why, true)) {
            return;
        }
        char pattern[] = "/tmp/tenvra-bench-lab-XXXXXX";
        folder = ::mkdtemp(pattern) != nullptr ? pattern : "";
        std::string report;
        ok = !folder.empty() && server.Psql("CREATE DATABASE " + db) == 0 &&
             InitPgStore(server.ConnInfo(db), {}, report).Ok();
        conninfo = server.TcpConnInfo(db);
        if (!ok) {
            why = "the server's store could not be made";
        }
    }
    ~CLab() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Rows per second from the PC's store to the server: reading them from the store, the
// push in transactions of 200 and their commits. Leaves out the sender's own waits.
void BM_PushRate(benchmark::State& state) {
    CLab lab("push");
    if (!lab.ok) {
        state.SkipWithError(lab.why.c_str());
        return;
    }
    CStoreResult r;
    auto local = OpenSqliteStore(lab.folder + "/study.sqlite", r);
    const int rows = static_cast<int>(state.range(0));
    for (int i = 0; i < rows; ++i) {
        CStudyMeasurement m = Row(i);
        bool stored = false;
        local->AppendMeasurement(m, stored);
    }
    std::int64_t pushed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh server chain each round: the same rows under a new database.
        const std::string db = "push" + std::to_string(pushed / rows + 1);
        std::string report;
        lab.server.Psql("CREATE DATABASE " + db);
        InitPgStore(lab.server.ConnInfo(db), {}, report);
        auto server = OpenPgStore(lab.server.TcpConnInfo(db), r);
        state.ResumeTiming();
        std::int64_t head = 0;
        std::vector<CChainItem> batch;
        while (local->ReadChain(local->Origin(), head, 200, batch).Ok() && !batch.empty()) {
            int stored = 0;
            if (!server->PushChain(local->Origin(), "labpc", batch, rows, stored).Ok()) {
                state.SkipWithError("push failed");
                return;
            }
            head = batch.back().Link().seq;
            pushed += stored;
        }
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(pushed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushRate)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From a result's row committed to the PC's store to the same row committed on the server,
// through the running sender (woken as the writer thread wakes it). Leaves out the data
// file's write before the row and the reader's poll of the server (about 1 ms).
void BM_ResultToServer(benchmark::State& state) {
    CLab lab("latency");
    if (!lab.ok) {
        state.SkipWithError(lab.why.c_str());
        return;
    }
    const std::string path = lab.folder + "/study.sqlite";
    CStoreResult r;
    auto local = OpenSqliteStore(path, r);
    auto watcher = OpenPgStore(lab.conninfo, r);
    CLabSender sender(path, lab.conninfo, {});
    sender.Start();
    int n = 0;
    double worst = 0;
    for (auto _ : state) {
        CStudyMeasurement m = Row(n++);
        bool stored = false;
        const auto start = std::chrono::steady_clock::now();
        local->AppendMeasurement(m, stored);
        sender.Wake();
        CChainLink head;
        while (watcher->ChainHead(local->Origin(), head).Ok() && head.seq < m.link.seq) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    sender.Stop();
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_ResultToServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
