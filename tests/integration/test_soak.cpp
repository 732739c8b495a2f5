// The whole program (main window included) against the simulated monitor in virtual time,
// under many faults at random moments (malformed packets, stalled pipes, hanging control
// transfers, status polls held until the test lets them go or through an unplug, reads that
// ignore their time limit, read errors whose reset fails, unplugs in View, anywhere in a
// measurement, just after its result with its file and study row on their way (their writers
// held as by a slow disk), with "Save to File?" open, during set-up and with the Animal dialog
// open) and many fast measurements.
// TENVRA_SOAK_CYCLES sets the number of cycles and measurements (the short form's default
// below; the long form by scripts/soak.sh).
// Judged always: no crash, leak or hang, every stop completed, the link back within two
// connect ticks of virtual time, every data file byte for byte what the monitor sent (the
// result's fields and stamp, the animal record, the pressure and oscillation to the end), each
// result the PC had kept with its history row and study row, a measurement cut off by an
// unplug leaving no file, temporary file or row, a fair share of the replug cycles meeting
// each of the two, and the window painting while a status poll and a window request are each
// held 4 s by the monitor (it paints at all while they are held). The real-time
// figures (the longest the user-interface thread stayed in one event, the longest stop, the
// longest way back after a replug) are printed, and judged only with TENVRA_SOAK_STRICT=1
// (the long form): they depend on the machine.
// TENVRA_SOAK_LAB=up|down|slow runs the fast measurements with a lab server (a private
// PostgreSQL) that is up, stopped, or two seconds over each row; at the end the server is
// brought back (started, or its trigger made quick) and every measurement's row must reach
// it exactly once. Unset, the fast measurements keep no study record (the replug cycles keep
// one of their own, on the PC).
#include "frame_fixture.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "data/data_file.h"
#include "device/control_records.h"
#include "frame/frame_texts.h"
#include "pg_cluster.h"
#include "recording_check.h"
#include "settings/monitor_setting.h"
#include "study/pg_store.h"
#include "study/sha256.h"
#include "study/sqlite_store.h"
#include "views/history_view.h"
#include "views/wave_view.h"

namespace {

int Cycles() {
    const char* env = std::getenv("TENVRA_SOAK_CYCLES");
    return env != nullptr ? std::max(1, std::atoi(env)) : 40;
}

std::string LabMode() {
    const char* env = std::getenv("TENVRA_SOAK_LAB");
    return env != nullptr ? env : "";
}

bool Strict() {
    const char* env = std::getenv("TENVRA_SOAK_STRICT");
    return env != nullptr && std::atoi(env) != 0;
}

// The real-time goals: the user-interface thread within one frame at 60 Hz.
constexpr double kUiBlockGoalMs = 16.7;
constexpr double kStopGoalMs = 1000;
constexpr double kLinkBackGoalMs = 2000;
// The link back after a replug, in virtual time: the arrival starts the connect timer
// afresh, the first tick opens the monitor and asks its version, set-up waits for the next
// tick; and the 20-ms step of the test in which the arrival is handled.
constexpr int kLinkBackVirtualMs = 2000 + 20;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

class SoakTest : public FrameFixture {
protected:
    SoakTest() {
        if (m_meter != nullptr) {
            m_meter->NoteOver(kUiBlockGoalMs);
        }
    }

    // Run in 20-ms steps; a hold released at a random moment is let go at its step.
    void RunTimed(int ms) {
        CSimMonitor& monitor = m_backend->Monitor(0);
        for (int done = 0; done < ms; done += 20) {
            if (m_releaseAtMs >= 0 && m_nowMs >= m_releaseAtMs) {
                m_pollReleased = m_pollReleased || monitor.HeldControls() > 0;
                monitor.ReleaseControl();
                m_releaseAtMs = -1;
            }
            Run(20);
            m_pollHeld = m_pollHeld || monitor.HeldControls() > 0;
        }
    }
    bool RunTimedUntil(const std::function<bool()>& condition, int maxMs, int& tookMs) {
        for (tookMs = 0; tookMs <= maxMs; tookMs += 20) {
            if (condition()) {
                return true;
            }
            RunTimed(20);
        }
        return condition();
    }
    // The close of the window, measured as a stop; every thread must be joined after it.
    void CloseWindow() {
        const auto start = std::chrono::steady_clock::now();
        m_frame->close();
        m_closeMs = MsSince(start);
        EXPECT_FALSE(m_frame->RunsLinkThreads());
    }
    // Prints the figures; with TENVRA_SOAK_STRICT=1 the real-time goals are judged too.
    void Report(const char* what, int count, double linkBackMs = -1, int linkBackVirtualMs = -1) {
        const double block = m_meter != nullptr ? m_meter->LongestBlockMs() : -1;
        const double stop = std::max(m_closeMs, m_meter != nullptr ? m_meter->LongestLossMs() : 0);
        const int losses = m_meter != nullptr ? m_meter->Losses() : 0;
        const std::string blockWhat = m_meter != nullptr ? m_meter->LongestBlockWhat() : "";
        std::printf("soak %s: %d; longest user-interface block %.1f ms (%s); longest stop "
                    "%.1f ms (%d losses and the close)",
                    what, count, block, blockWhat.c_str(), stop, losses);
        if (linkBackMs >= 0) {
            std::printf("; longest link back %.1f ms real, %d ms virtual", linkBackMs,
                        linkBackVirtualMs);
        }
        std::printf("\n");
        if (m_meter != nullptr) {
            for (const CUiBlockMeter::CNote& note : m_meter->Over()) {
                std::printf("soak %s: the user-interface thread stayed %.1f ms in %s\n", what,
                            note.ms, note.what.c_str());
            }
        }
        RecordProperty("longest_ui_block_ms", std::to_string(block));
        RecordProperty("longest_stop_ms", std::to_string(stop));
        if (!Strict()) {
            return;
        }
        EXPECT_LE(block, kUiBlockGoalMs)
            << "real-time goal missed: the user-interface thread stayed " << block
            << " ms in one event (goal " << kUiBlockGoalMs << " ms)";
        EXPECT_LE(stop, kStopGoalMs) << "real-time goal missed: a stop took " << stop
                                     << " ms (goal " << kStopGoalMs << " ms)";
        if (linkBackMs >= 0) {
            EXPECT_LE(linkBackMs, kLinkBackGoalMs)
                << "real-time goal missed: the link took " << linkBackMs
                << " ms to come back after a replug (goal " << kLinkBackGoalMs << " ms)";
        }
    }

    // The lab server of LabMode(), its store made, before the frame starts.
    void StartLab(CPgCluster& server, const std::string& mode) {
        ASSERT_TRUE(mode == "up" || mode == "down" || mode == "slow")
            << "TENVRA_SOAK_LAB is up, down or slow, not " << mode;
        std::string why;
        if (!server.Start(why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(server.Psql("CREATE DATABASE study"), 0);
        std::string report;
        ASSERT_TRUE(InitPgStore(server.ConnInfo("study"), {}, report).Ok());
        m_studyStore = m_root + "/study.sqlite";
        m_labServer = server.ConnInfo("study");
        if (mode == "slow") {
            ASSERT_EQ(server.Psql("CREATE FUNCTION study_record.slow() RETURNS trigger LANGUAGE"
                                  " plpgsql AS $$ BEGIN PERFORM pg_sleep(2); RETURN NEW; END $$;"
                                  "CREATE TRIGGER slow BEFORE INSERT ON study_record.measurements"
                                  " FOR EACH ROW EXECUTE FUNCTION study_record.slow()",
                                  "study"),
                      0);
        } else if (mode == "down") {
            server.Stop(false);
        }
    }
    // The server back to health, then every measurement of the PC's store on it exactly once
    // (a bounded wait on real time: the sender runs on its own).
    void ExpectEveryRowOnTheServerOnce(CPgCluster& server, const std::string& mode, int count) {
        if (mode == "down") {
            ASSERT_TRUE(server.Restart());
        } else if (mode == "slow") {
            // The trigger's body made quick, not the trigger dropped: the drop would wait for
            // the push under way, up to two seconds a row.
            ASSERT_EQ(server.Psql("CREATE OR REPLACE FUNCTION study_record.slow() RETURNS trigger"
                                  " LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$",
                                  "study"),
                      0);
        }
        const auto ids = [](std::unique_ptr<IStudyStore> store) {
            std::vector<std::string> out;
            CStudyRows rows;
            if (store && store->ReadAll(rows).Ok()) {
                for (const CStudyMeasurement& m : rows.measurements) {
                    out.push_back(m.id);
                }
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        CStoreResult r;
        const std::vector<std::string> local = ids(OpenSqliteStore(m_studyStore, r));
        ASSERT_EQ(local.size(), static_cast<std::size_t>(count)) << r.message;
        std::vector<std::string> onServer;
        auto lastLook = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        PumpUntil(
            [&] {
                if (MsSince(lastLook) >= 250) {
                    lastLook = std::chrono::steady_clock::now();
                    onServer = ids(OpenPgStore(server.ConnInfo("study"), r));
                }
                return onServer == local;
            },
            120000);
        EXPECT_EQ(onServer.size(), local.size());
        EXPECT_TRUE(onServer == local) << "the server's measurements are not the PC's, each once";
    }

    std::mt19937 m_random{12345};
    std::int64_t m_releaseAtMs = -1; // virtual ms at which a held poll is let go
    bool m_pollHeld = false;         // this cycle: a poll was held
    bool m_pollReleased = false;     // and let go by the test before the loss
    double m_closeMs = 0;
};

// The data file at path, byte for byte, against what the monitor sent for measurement n: the
// result's header fields and stamp, the animal record, both sample channels to the end.
void ExpectDataFileOf(const std::filesystem::path& path, const CSimRecording& sent,
                      const AnimalInfo& animal, int n) {
    const std::string what = "measurement " + std::to_string(n) + ", " + path.filename().string();
    ASSERT_EQ(sent.press.size(), sent.osc.size()) << what;
    ASSERT_LE(sent.press.size(), static_cast<std::size_t>(DATA_FILE_SAMPLES)) << what;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    CDataFileContent content;
    std::string error;
    ASSERT_TRUE(ParseDataFile(bytes.data(), bytes.size(), content, error)) << what << ": " << error;
    const CDataFileContent expected = ExpectedDataFile(sent, animal);
    const std::vector<std::string> fields = DataFileDifferences(content, expected);
    ASSERT_TRUE(fields.empty()) << what << " is not what the monitor sent:" << JoinLines(fields);
    const std::vector<std::string> raw = DataFileByteDifferences(bytes, expected);
    ASSERT_TRUE(raw.empty()) << what << " is not laid out as a data file of what the monitor "
                             << "sent:" << JoinLines(raw);
}

// The paints of a pane that a timer of the test asks for once a display frame (60 Hz):
// how many, and the longest real time between two.
class CPaintWatch : public QObject {
public:
    explicit CPaintWatch(QWidget* pane) : m_pane(pane) {
        pane->installEventFilter(this);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_pane->update(); });
    }
    ~CPaintWatch() override { m_pane->removeEventFilter(this); }
    void Start() {
        m_paints = 0;
        m_last = {};
        m_timer.start(16);
    }
    void Stop() { m_timer.stop(); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto now = std::chrono::steady_clock::now();
            if (m_paints > 0) {
                m_longestGapMs = std::max(m_longestGapMs, MsSinceAt(m_last, now));
            }
            m_last = now;
            ++m_paints;
        }
        return false;
    }
    static double MsSinceAt(std::chrono::steady_clock::time_point from,
                            std::chrono::steady_clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }

    int m_paints = 0;
    double m_longestGapMs = 0;

private:
    QWidget* m_pane;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
};

// Each hold lasts this long in real time; the window is to go on painting through it.
constexpr int kHoldRealMs = 4000;

TEST_F(SoakTest, AHeldStatusPollAndAHeldWindowRequestLeaveTheWindowPainting) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    CPaintWatch watch(m_frame->WaveView());
    const int rounds = Strict() ? 3 : 1;
    int fewestPaints = 1 << 30;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A status poll the monitor holds (virtual time stands still meanwhile, so no
        // request of the window comes to cancel it).
        monitor.HoldRequest(REQ_GET_STATUS, 1);
        ASSERT_TRUE(PumpUntil([&] { return monitor.HeldControls() > 0; }, 30000));
        watch.Start();
        const auto pollHeld = std::chrono::steady_clock::now();
        PumpUntil([&] { return MsSince(pollHeld) >= kHoldRealMs; }, kHoldRealMs + 1000);
        watch.Stop();
        EXPECT_EQ(monitor.HeldControls(), 1) << "the poll was held all along";
        fewestPaints = std::min(fewestPaints, watch.m_paints);
        EXPECT_GT(watch.m_paints, 10) << "the window painted while the poll was held";
        monitor.ReleaseControl();
        Run(1000);

        // A request of the window the monitor holds.
        monitor.HoldRequest(REQ_SEND_CMD, 1);
        const std::size_t sent = monitor.Commands().size();
        Command(ID_DEV_UP);
        ASSERT_EQ(monitor.HeldControls(), 1);
        Run(220);
        EXPECT_EQ(Pane(PANE_MESSAGE), kWaitingForMonitor);
        watch.Start();
        const auto requestHeld = std::chrono::steady_clock::now();
        PumpUntil([&] { return MsSince(requestHeld) >= kHoldRealMs; }, kHoldRealMs + 1000);
        watch.Stop();
        EXPECT_EQ(monitor.HeldControls(), 1) << "the request was held all along";
        fewestPaints = std::min(fewestPaints, watch.m_paints);
        EXPECT_GT(watch.m_paints, 10) << "the window painted while its request was held";
        monitor.ReleaseControl();
        Run(1000);
        EXPECT_EQ(monitor.Commands().size(), sent + 1) << "the held command went out";
        EXPECT_NE(Pane(PANE_MESSAGE), kWaitingForMonitor);
        EXPECT_TRUE(m_frame->IsConnected());
    }
    std::printf("soak held requests: %d rounds of a status poll and a window request each "
                "held %d ms; fewest paints in one hold %d (a paint asked every 16 ms), longest "
                "time between two paints %.1f ms\n",
                rounds, kHoldRealMs, fewestPaints, watch.m_longestGapMs);
    CloseWindow();
    Report("held requests", rounds);
}

enum class EMoment {
    InView,
    Measurement, // anywhere from START to well past the result, or just after the result
    ResultAsked, // with "Save to File?" open
    DuringSetUp,
    AnimalDialogOpen,
    ReadErrorResetFails,
};

// From START to well past the result (a measurement takes some 15 s of virtual time).
constexpr int kMeasurementSpanMs = 22000;
constexpr const char* kSaveToFile = "Save to File?";

// What the PC holds of the measurements before a replug cycle.
struct CKeptLook {
    std::set<std::filesystem::path> files;
    std::size_t historyRows = 0;
    std::set<std::string> studyRows;
    int sent = 0; // results the monitor sent (read by the PC or not)
};

// The measurements of the study record, by id.
std::map<std::string, CStudyMeasurement> StudyRows(const std::string& path) {
    std::map<std::string, CStudyMeasurement> out;
    CStoreResult r;
    std::unique_ptr<IStudyStore> store = OpenSqliteStore(path, r);
    CStudyRows rows;
    EXPECT_TRUE(store && store->ReadAll(rows).Ok()) << r.message;
    for (const CStudyMeasurement& m : rows.measurements) {
        out[m.id] = m;
    }
    return out;
}

CKeptLook LookAtKept(const FrameFixture& f, CSimMonitor& monitor) {
    CKeptLook look;
    const std::vector<std::filesystem::path> files = f.DataFiles();
    look.files.insert(files.begin(), files.end());
    look.historyRows = f.m_frame->Session().Count();
    for (const auto& [id, row] : StudyRows(f.m_studyStore)) {
        look.studyRows.insert(id);
    }
    look.sent = monitor.Measurements();
    return look;
}

// What one cycle left beside what was there before it: a result that reached the PC kept as
// its data file (byte for byte what the monitor sent), its history row naming that file and
// its study row with the file's name and hash; a result declined in "Save to File?" only its
// study row, not kept; a measurement cut off by the unplug nothing at all. The data folder
// holds data files only: no half file, no temporary file. Returns whether a result of this
// cycle reached the PC.
bool ExpectKeptAsSent(const FrameFixture& f, CSimMonitor& monitor, const CKeptLook& before,
                      const AnimalInfo& animal, bool declined, int cycle) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(f.m_dataFolder, ec)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(entry.is_regular_file() && name.front() != '.' &&
                    name.find(".tmp") == std::string::npos)
            << "left in the data folder: " << name;
    }
    std::vector<std::filesystem::path> added;
    for (const auto& file : f.DataFiles()) {
        if (!before.files.count(file)) {
            added.push_back(file);
        }
    }
    std::vector<CStudyMeasurement> rows;
    for (const auto& [id, row] : StudyRows(f.m_studyStore)) {
        if (!before.studyRows.count(id)) {
            rows.push_back(row);
        }
    }
    const std::size_t history = f.m_frame->Session().Count();
    EXPECT_EQ(f.m_frame->StudyRowsWaiting(), 0u) << "the study record took every row";
    EXPECT_LE(monitor.Measurements() - before.sent, 1) << "one START, at most one result";
    EXPECT_LE(added.size(), 1u) << "one result, at most one file";
    EXPECT_LE(rows.size(), 1u) << "one result, at most one study row";
    EXPECT_EQ(history - before.historyRows, added.size()) << "a history row for each file";
    if (added.size() != 1 || rows.size() != 1) {
        EXPECT_TRUE(added.empty()) << "a file without its study row";
        if (!rows.empty()) {
            EXPECT_TRUE(declined) << "a study row without its file";
            EXPECT_FALSE(rows[0].kept);
            EXPECT_FALSE(rows[0].saved);
            EXPECT_EQ(rows[0].dataFile, "");
        }
        return !rows.empty();
    }
    EXPECT_FALSE(declined) << "a file of a result declined";
    const std::filesystem::path& file = added[0];
    CSimRecording sent;
    EXPECT_TRUE(monitor.LastRecording(sent));
    EXPECT_EQ(monitor.Measurements() - before.sent, 1) << file << " of a result not sent";
    EXPECT_NO_FATAL_FAILURE(ExpectDataFileOf(file, sent, animal, cycle));
    if (history > before.historyRows) {
        EXPECT_EQ(f.m_frame->Session().Record(history - 1).dataFile, file.filename().string());
        EXPECT_FALSE(f.m_frame->HistoryView()->HasNoFile(static_cast<int>(history - 1)));
    }
    const CStudyMeasurement& row = rows[0];
    EXPECT_TRUE(row.kept);
    EXPECT_TRUE(row.saved);
    EXPECT_EQ(row.dataFile, file.string());
    std::string hex;
    int error = 0;
    EXPECT_TRUE(Sha256File(file.string(), hex, error));
    EXPECT_EQ(row.dataSha256, hex) << "the study row's hash is the file's";
    return true;
}

TEST_F(SoakTest, ReplugAtRandomMomentsAlwaysBringsTheLinkBack) {
    CSimMonitor& monitor = AddMonitor(0);
    // Every result the PC gets is kept, so that each has a file to compare; the study record
    // takes its row after the file. The writes are not waited for: an unplug may come while a
    // file is on its way to disk.
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_studyStore = m_root + "study.sqlite";
    m_bAwaitWrites = false;
    AnimalInfo animal;
    animal.animalNo = "RP000017";
    animal.studyNo = "ST-2027R";
    animal.weight = "310 g";
    animal.sexAge = "M 12 wk";
    animal.comment = "replug soak, each field at width";
    ASSERT_EQ(animal.comment.size(), ANIMAL_COMMENT_MAX);
    monitor.SetAnimalInfo(animal);
    Connect();
    ASSERT_EQ(m_doc->Pref().GetComment(), animal.comment) << "set-up took the monitor's record";
    const int cycles = Cycles();
    int longestBackMs = 0;
    double longestBackRealMs = 0;
    int heldPolls = 0, releasedPolls = 0, readsPastLimit = 0;
    int started = 0, reached = 0, withFile = 0, declined = 0, cutOff = 0;
    int filesHeld = 0, rowsHeld = 0, afterResult = 0;
    // Every draw is made whatever happens in the cycle: the seed alone gives the schedule.
    std::discrete_distribution<int> moment({1, 3, 1, 1, 1, 1});
    std::uniform_int_distribution<int> delay(0, 3000);
    std::uniform_int_distribution<int> span(0, kMeasurementSpanMs);
    std::uniform_int_distribution<int> release(0, 2);
    std::uniform_int_distribution<int> chance(0, 99);
    std::uniform_int_distribution<int> badPacket(0, static_cast<int>(ESimBadPacket::ShortVersion));
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const CKeptLook before = LookAtKept(*this, monitor);
        // Faults the link rides out: a malformed packet, a stalled IN pipe, a control
        // transfer that hangs a while, a status poll held until a random later moment or
        // through the unplug, reads that wait past their time limit.
        monitor.ReleaseControl();
        m_releaseAtMs = -1;
        m_pollHeld = m_pollReleased = false;
        const bool pastLimit = chance(m_random) < 20;
        monitor.SetReadsIgnoreTimeout(pastLimit);
        readsPastLimit += pastLimit ? 1 : 0;
        const int bad = badPacket(m_random);
        monitor.InjectBadPacket(static_cast<ESimBadPacket>(bad));
        if (chance(m_random) < 20) {
            monitor.StallInPipe();
        }
        if (chance(m_random) < 10) {
            monitor.HangControl(50);
        }
        if (chance(m_random) < 20) {
            // The status thread polls on its own real-time interval: it is let come to the
            // hold (a poll not caught in time is caught later, or not at all).
            monitor.HoldRequest(REQ_GET_STATUS);
            PumpUntil([&] { return monitor.HeldControls() > 0; }, 2000);
            if (chance(m_random) < 50) {
                m_releaseAtMs = m_nowMs + delay(m_random) / 2;
            }
        }
        RunTimed(200);
        const auto kind = static_cast<EMoment>(moment(m_random));
        const int first = delay(m_random);
        const int second = delay(m_random);
        const int within = span(m_random);
        const bool late = chance(m_random) < 50;
        const bool holdFiles = chance(m_random) < 40;
        const bool holdRows = chance(m_random) < 30;
        const bool keep = chance(m_random) < 50;
        const int releaseAt = release(m_random); // the loss noticed, the replug, the link back
        SCOPED_TRACE("moment " + std::to_string(static_cast<int>(kind)) + ", bad packet " +
                     std::to_string(bad) + (late ? ", after the result" : "") +
                     (holdFiles ? ", files held" : "") + (holdRows ? ", rows held" : "") +
                     ", released at " + std::to_string(releaseAt));
        // The writers held (a slow disk) from START until a moment around the replug.
        std::optional<CHeldDisk> files, rows;
        bool asked = false;
        bool hadResult = false; // the result was shown before the unplug
        int tookMs = 0;
        switch (kind) {
        case EMoment::InView:
            RunTimed(first);
            m_backend->Unplug(0);
            break;
        case EMoment::Measurement:
            // Over the whole measurement, or a moment after the result came: its file on the
            // way to disk, the study row behind it.
            if (holdFiles) {
                files.emplace(m_frame->Writer());
            }
            if (holdRows) {
                rows.emplace(m_frame->StudyWriter());
            }
            Command(ID_DEV_START);
            if (late) {
                RunTimedUntil([&] { return monitor.Measurements() > before.sent; }, 40000, tookMs);
                RunTimed(first / 10);
            } else {
                RunTimed(within);
            }
            hadResult = m_frame->Layout() == LAYOUT_RESULT;
            m_backend->Unplug(0);
            break;
        case EMoment::ResultAsked:
            m_doc->Pref().SetOutputFile(OUTPUT_INQUIRE);
            m_prompt.QueueMessageHandler([&](const std::string& text) {
                CUiBlockMeter::CScope test(m_meter, CUiBlockMeter::EKind::Test);
                asked = text == kSaveToFile;
                RunTimed(first / 10);
                m_backend->Unplug(0);
                RunTimed(200);
                return keep ? IDYES : IDNO;
            });
            Command(ID_DEV_START);
            RunTimedUntil([&] { return asked; }, 40000, tookMs);
            m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
            ASSERT_TRUE(asked) << "no \"" << kSaveToFile << "\" for the measurement";
            break;
        case EMoment::DuringSetUp:
            m_backend->Unplug(0);
            RunTimed(500);
            m_backend->Replug(0);
            RunTimed(first / 2); // somewhere in the next set-up
            m_backend->Unplug(0);
            break;
        case EMoment::AnimalDialogOpen: {
            bool opened = false;
            QueueModal([&](QDialog&) {
                opened = true;
                RunTimed(first / 10);
                m_backend->Unplug(0);
                RunTimed(200);
                return IDCANCEL;
            });
            Command(ID_DEV_ANIMAL);
            // The dialog opens when the monitor has answered the request for the record: a
            // request behind a status poll the monitor holds waits (in real time) until that
            // poll is cancelled, which takes at most the command lock's wait.
            PumpUntil([&] { return opened; }, 10000);
            break;
        }
        case EMoment::ReadErrorResetFails:
            RunTimed(first);
            m_backend->Monitor(0).InjectDeviceError(false);
            break;
        }
        const bool measured = kind == EMoment::Measurement || kind == EMoment::ResultAsked;
        started += measured ? 1 : 0;
        ASSERT_TRUE(RunTimedUntil([&] { return !m_frame->HasDevice(); }, 3000, tookMs))
            << "the loss was not noticed, moment " << static_cast<int>(kind);
        ASSERT_FALSE(m_frame->RunsLinkThreads()) << "a stop left a thread running";
        if (releaseAt == 0) {
            files.reset();
            rows.reset();
        }
        RunTimed(second / 3);
        m_backend->Replug(0);
        if (releaseAt == 1) {
            files.reset();
            rows.reset();
        }
        const auto replugged = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunTimedUntil([&] { return m_frame->IsConnected(); }, 10000, tookMs))
            << "the link did not come back, moment " << static_cast<int>(kind);
        longestBackRealMs = std::max(longestBackRealMs, MsSince(replugged));
        EXPECT_LE(tookMs, kLinkBackVirtualMs)
            << "the link came back " << tookMs << " ms of virtual time after the replug";
        longestBackMs = std::max(longestBackMs, tookMs);
        heldPolls += m_pollHeld ? 1 : 0;
        releasedPolls += m_pollReleased ? 1 : 0;
        files.reset();
        rows.reset();
        // The files and rows under way written and their outcomes shown (real time: the
        // writers run on their own).
        ASSERT_TRUE(PumpUntil(
            [&] {
                return m_frame->WritesOutstanding() == 0 &&
                       m_frame->StudyWriter().Outstanding() == 0;
            },
            30000))
            << "the writes did not end";
        const bool declinedHere = kind == EMoment::ResultAsked && !keep;
        const bool got = ExpectKeptAsSent(*this, monitor, before, animal, declinedHere, cycle);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_TRUE(got || !(hadResult || asked))
            << "a result the PC had before the unplug is lost";
        reached += got ? 1 : 0;
        withFile += got && !declinedHere ? 1 : 0;
        declined += got && declinedHere ? 1 : 0;
        cutOff += measured && !got ? 1 : 0;
        if (got && kind == EMoment::Measurement) {
            afterResult += hadResult ? 1 : 0;
            filesHeld += holdFiles ? 1 : 0;
            rowsHeld += holdRows ? 1 : 0;
        }
    }
    std::printf("soak replug cycles: a status poll held in %d (let go by the test in %d, in the "
                "others cancelled by a request of the window or ended by the loss), reads past "
                "their limit in %d\n",
                heldPolls, releasedPolls, readsPastLimit);
    std::printf("soak replug measurements: %d started, %d cut off by the unplug (nothing kept), "
                "%d reached the PC (%d kept as a file and compared with the monitor's, %d "
                "declined in \"%s\" open at the unplug); of those the unplug met while the "
                "result was shown in %d, its file's writer held through it in %d, its study "
                "row's in %d\n",
                started, cutOff, reached, withFile, declined, kSaveToFile, afterResult, filesHeld,
                rowsHeld);
    CloseWindow();
    Report("replug cycles", cycles, longestBackRealMs, longestBackMs);
    // The unplug must go on meeting both: measurements cut off, and results on their way to
    // disk (a schedule that stopped reaching either would pass without testing it).
    EXPECT_GE(withFile, cycles / 8) << "too few results reached a data file";
    EXPECT_GE(cutOff, cycles / 20) << "too few measurements cut off by the unplug";
}

TEST_F(SoakTest, FastMeasurementsEachKeepTheRecordingTheMonitorSent) {
    CSimMonitor& monitor = AddMonitor(0);
    // With the trace on, the monitor returns to View ten seconds after each result.
    m_doc->Pref().SetTimerMode(1);
    m_doc->Pref().SetTraceMode(1);
    CPgCluster server;
    const std::string lab = LabMode();
    if (!lab.empty()) {
        ASSERT_NO_FATAL_FAILURE(StartLab(server, lab));
        if (IsSkipped()) {
            return;
        }
    }
    // Every field of the record at its full width, so that a text cut short, shifted or
    // swapped with another shows in the files.
    AnimalInfo animal;
    animal.animalNo = "SK000042";
    animal.studyNo = "ST-2027A";
    animal.weight = "23.5 g";
    animal.sexAge = "F 9 wk";
    animal.comment = "tail cuff soak, every field full";
    ASSERT_EQ(animal.comment.size(), ANIMAL_COMMENT_MAX);
    monitor.SetAnimalInfo(animal);
    Connect();
    ASSERT_EQ(m_doc->Pref().GetComment(), animal.comment) << "set-up took the monitor's record";
    const int count = Cycles();
    std::set<std::filesystem::path> seen;
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE("measurement " + std::to_string(n));
        Command(ID_DEV_START);
        int tookMs = 0;
        ASSERT_TRUE(
            RunTimedUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 60000, tookMs));
        ASSERT_TRUE(
            RunTimedUntil([&] { return DataFiles().size() == seen.size() + 1; }, 5000, tookMs));
        std::filesystem::path added;
        for (const auto& file : DataFiles()) {
            if (!seen.count(file)) {
                added = file;
            }
        }
        ASSERT_FALSE(added.empty());
        seen.insert(added);
        CSimRecording sent;
        ASSERT_TRUE(monitor.LastRecording(sent));
        ASSERT_GT(sent.press.size(), 1000u);
        ASSERT_NO_FATAL_FAILURE(ExpectDataFileOf(added, sent, animal, n));
        ASSERT_TRUE(RunTimedUntil(
            [&] { return m_frame->Layout() == LAYOUT_WAVE && monitor.State() == DEV_STATE_VIEW; },
            20000, tookMs))
            << "layout " << m_frame->Layout() << ", monitor " << monitor.State();
    }
    EXPECT_EQ(DataFiles().size(), static_cast<std::size_t>(count)); // none overwritten
    if (!lab.empty()) {
        ExpectEveryRowOnTheServerOnce(server, lab, count);
    }
    CloseWindow();
    Report(lab.empty() ? "fast measurements" : ("fast measurements, lab server " + lab).c_str(),
           count);
}

} // namespace
