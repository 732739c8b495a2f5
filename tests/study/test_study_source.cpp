// The Study window's source reads a study whole once and then only the rows added since: what
// it gives after each change, this copy's or another's, is what a whole reading gives.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "store_fixture.h"
#include "study/sqlite_store.h"
#include "study/study_record.h"
#include "study/study_store_source.h"

namespace {

// Everything of a study's data the window shows or exports, as one text to compare.
std::string Dump(const CStudyData& d) {
    std::ostringstream out;
    for (const CStudyReading& r : d.readings) {
        out << "R " << r.id << ' ' << r.animal << ' ' << r.utc << ' ' << r.values[0] << ' '
            << r.excluded << ' ' << r.excludeReason << ' ' << r.dataFile << '\n';
    }
    for (const CStudyLogEntry& l : d.log) {
        out << "L " << l.kind << ' ' << l.target << ' ' << l.value << ' ' << l.reason << ' '
            << l.host << ' ' << l.utc << '\n';
    }
    return out.str();
}

} // namespace

TEST(StudySource, ReadingAgainGivesWhatAWholeReadingGives) {
    CTempFolder folder;
    const std::string path = folder / "study.sqlite";
    CStoreResult result;
    std::unique_ptr<IStudyStore> mine = OpenSqliteStore(path, result);
    std::unique_ptr<IStudyStore> other = OpenSqliteStore(path, result);
    ASSERT_TRUE(mine && other) << result.message;
    std::int64_t clock = 1'797'000'600'000;
    CStoreStudySource source(*mine, [&clock] { return clock += 1000; });

    std::vector<CStudyMeasurement> rows;
    for (int n = 0; n < 4; ++n) {
        rows.push_back(SampleMeasurement(n));
        bool stored = false;
        ASSERT_TRUE(mine->AppendMeasurement(rows.back(), stored).Ok());
    }
    CStudyMeasurement elsewhere = SampleMeasurement(9);
    elsewhere.study = "S-99";
    elsewhere.setId = "set-99";
    bool stored = false;
    ASSERT_TRUE(other->AppendMeasurement(elsewhere, stored).Ok());

    const auto otherEvent = [&](const std::string& kind, const std::string& study,
                                const std::string& target, std::int64_t utcMs) {
        CStudyEvent e = SampleEvent(kind, target, "from pc-b");
        e.host = "pc-b";
        e.study = study;
        e.utcMs = utcMs;
        bool written = false;
        return other->AppendEvent(e, written).Ok();
    };
    // A measurement of the study taken before the others (it sorts first) whose exclusion
    // reached this store before it did.
    CStudyMeasurement early = SampleMeasurement(-5);
    early.setId = "set-early";

    struct CStep {
        const char* what;
        std::function<bool()> act;
    };
    const CStep steps[] = {
        {"nothing new", [] { return true; }},
        {"this copy's exclusion",
         [&] {
             std::string error;
             return source.AppendChange("S-12", STUDY_EVENT_EXCLUDE, rows[1].id, "", "moved",
                                        error);
         }},
        {"another copy's exclusion, a change of another study and two on a row not here yet",
         [&] {
             return otherEvent(STUDY_EVENT_EXCLUDE, "S-12", rows[2].id, clock) &&
                    otherEvent(STUDY_EVENT_EXCLUDE, "S-99", elsewhere.id, clock) &&
                    otherEvent("group", "S-99", "A7", clock) &&
                    otherEvent(STUDY_EVENT_EXCLUDE, "", early.id, clock - 5) &&
                    otherEvent(STUDY_EVENT_NEW_SET, "", early.setId, clock - 4);
         }},
        {"the measurement those two events are on",
         [&] {
             bool written = false;
             return other->AppendMeasurement(early, written).Ok();
         }},
        {"this copy's inclusion undoing its exclusion",
         [&] {
             std::string error;
             return source.AppendChange("S-12", STUDY_EVENT_INCLUDE, rows[1].id, "", "back",
                                        error);
         }},
    };
    CStudyData kept;
    std::string error;
    ASSERT_TRUE(source.ReadStudy("S-12", kept, error)) << error;
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act());
        ASSERT_TRUE(source.ReadStudy("S-12", kept, error)) << error;
        std::unique_ptr<IStudyStore> fresh = OpenSqliteStore(path, result);
        ASSERT_TRUE(fresh) << result.message;
        CStoreStudySource whole(*fresh);
        CStudyData read;
        ASSERT_TRUE(whole.ReadStudy("S-12", read, error)) << error;
        EXPECT_EQ(Dump(kept), Dump(read));
    }
    // What the steps left: 5 readings, the early one first and excluded, rows[2] excluded.
    ASSERT_EQ(kept.readings.size(), 5u);
    EXPECT_EQ(kept.readings[0].id, early.id);
    EXPECT_TRUE(kept.readings[0].excluded);
    EXPECT_FALSE(kept.readings[2].excluded); // rows[1]: included again
    EXPECT_TRUE(kept.readings[3].excluded);
    // Another study read next, and back: each whole, then in parts again.
    CStudyData s99;
    ASSERT_TRUE(source.ReadStudy("S-99", s99, error)) << error;
    ASSERT_EQ(s99.readings.size(), 1u);
    EXPECT_TRUE(s99.readings[0].excluded);
    CStudyData again;
    ASSERT_TRUE(source.ReadStudy("S-12", again, error)) << error;
    EXPECT_EQ(Dump(again), Dump(kept));
}
