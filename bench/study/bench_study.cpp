// The study record's costs, on real store files in /tmp (the machine's disk, fsync and all):
//   BM_Append/0 and /100000     one measurement appended with its hash chain, in its own
//                               transaction with a full synchronous commit, to an empty
//                               store and to one of 100,000 rows, side by side: the cost
//                               must not grow with the rows (goal < 2 ms)
//   BM_DiskFlush                one page written and flushed to the same disk: the least a
//                               durable commit costs here, to read the append against
//   BM_RestoreDay               a start's restore of one monitor's day of 200 rows among
//                               100,000: opening the store, the read, the rows into what the
//                               history and statistics take (goal < 50 ms)
//   BM_Verify                   tenvra-study verify's walk of 100,000 rows (goal < 2 s)
// The 100,000 rows are made once per run in one transaction (not timed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "store_fixture.h"
#include "study/record_verify.h"
#include "study/sqlite_store.h"
#include "study/study_chain.h"
#include "study/study_session.h"

namespace {

constexpr int kBigRows = 100'000;
constexpr std::int64_t kDayMs = 1'797'000'000'000;

// A store of rows valid chain links, written in one transaction: 200 of them are monitor
// 2's on one day, the rest other monitors' and other days'.
class CBigStore {
public:
    explicit CBigStore(int rows) {
        m_path = m_dir / "study.sqlite";
        CStoreResult result;
        std::string origin;
        {
            auto store = OpenSqliteStore(m_path, result);
            origin = store->Origin();
        }
        sqlite3* db = nullptr;
        sqlite3_open(m_path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO measurements VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,"
            " ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28,"
            " ?29)",
            -1, &s, nullptr);
        std::string prev = kChainStart;
        for (int i = 0; i < rows; ++i) {
            const bool today = i >= rows - 200;
            CStudyMeasurement m = SampleMeasurement(i, today ? 2 : 3 + i % 7);
            m.utcMs = today ? kDayMs + 3'600'000 + i : kDayMs - 86'400'000 + i;
            m.link = {origin, i + 1, prev, ""};
            m.link.rowHash = MeasurementHash(m);
            prev = m.link.rowHash;
            auto text = [&](int n, const std::string& v) {
                sqlite3_bind_text(s, n, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            };
            text(1, m.id);
            text(2, origin);
            sqlite3_bind_int64(s, 3, m.link.seq);
            text(4, m.link.prevHash);
            text(5, m.link.rowHash);
            text(6, m.host);
            text(7, m.user);
            sqlite3_bind_int(s, 8, m.device);
            text(9, m.deviceVersion);
            sqlite3_bind_int64(s, 10, m.utcMs);
            sqlite3_bind_int(s, 11, m.utcOffsetMin);
            text(12, m.stamp);
            text(13, m.animal);
            text(14, m.study);
            text(15, m.weight);
            text(16, m.sexAge);
            text(17, m.comment);
            sqlite3_bind_int(s, 18, m.sbp);
            sqlite3_bind_int(s, 19, m.mbp);
            sqlite3_bind_int(s, 20, m.dbp);
            sqlite3_bind_int(s, 21, m.rate);
            sqlite3_bind_int(s, 22, m.error);
            sqlite3_bind_int(s, 23, 1);
            sqlite3_bind_int(s, 24, 1);
            text(25, m.dataFile);
            text(26, m.dataSha256);
            text(27, m.setId);
            sqlite3_bind_int(s, 28, m.preliminary ? 1 : 0);
            sqlite3_bind_int(s, 29, m.number);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string& Path() const { return m_path; }

private:
    CTempFolder m_dir;
    std::string m_path;
};

CBigStore& BigStore() {
    static CBigStore store(kBigRows);
    return store;
}

void BM_Append(benchmark::State& state) {
    std::unique_ptr<CBigStore> empty;
    const std::string* path = nullptr;
    if (state.range(0) == 0) {
        empty = std::make_unique<CBigStore>(0);
        path = &empty->Path();
    } else {
        path = &BigStore().Path();
    }
    CStoreResult result;
    auto store = OpenSqliteStore(*path, result);
    int n = 0;
    for (auto _ : state) {
        CStudyMeasurement m = SampleMeasurement(n++, 9);
        bool stored = false;
        if (!store->AppendMeasurement(m, stored).Ok() || !stored) {
            state.SkipWithError("append failed");
            break;
        }
    }
}
BENCHMARK(BM_Append)->Arg(0)->Arg(kBigRows)->Unit(benchmark::kMillisecond);

// What one durable commit costs the disk here at least: a page written and flushed, as the
// append's commit does once, for the append's figure to be read against.
void BM_DiskFlush(benchmark::State& state) {
    CTempFolder dir;
    const std::string path = dir / "flush";
    FILE* f = std::fopen(path.c_str(), "wb");
    const std::string page(4096, 'x');
    for (auto _ : state) {
        std::fwrite(page.data(), 1, page.size(), f);
        std::fflush(f);
        fdatasync(fileno(f));
    }
    std::fclose(f);
}
BENCHMARK(BM_DiskFlush)->Unit(benchmark::kMillisecond);

void BM_RestoreDay(benchmark::State& state) {
    const std::string& path = BigStore().Path();
    std::size_t restored = 0;
    for (auto _ : state) {
        CStoreResult result;
        auto store = OpenSqliteStore(path, result);
        CStudyRows rows;
        store->ReadMonitorRows("labpc", 2, kDayMs, kDayMs + 86'400'000, rows);
        const CRestoredDay day = RestoreDay(rows);
        CSessionLog log;
        for (const CRestoredRow& r : day.rows) {
            log.Append(r.session);
        }
        restored = log.Count();
        benchmark::DoNotOptimize(restored);
    }
    state.counters["rows"] = static_cast<double>(restored);
}
BENCHMARK(BM_RestoreDay)->Unit(benchmark::kMillisecond);

void BM_Verify(benchmark::State& state) {
    const std::string& path = BigStore().Path();
    CStoreResult result;
    CSqliteOpenOptions options;
    options.readOnly = true;
    options.create = false;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto store = OpenSqliteStore(path, result, options);
        const CVerifyReport report = VerifyStudyRecord(*store);
        if (!report.ok) {
            state.SkipWithError(report.Summary().c_str());
            break;
        }
        rows = report.measurements + report.events;
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
