// The study record's lab-server engine against a real PostgreSQL server of the test's own
// (a private cluster in a temporary folder), and the store addresses a user may give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sys/wait.h>

#include "csv_reader.h"
#include "pg_cluster.h"
#include "store_fixture.h"
#include "study/lab_study_source.h"
#include "study/pg_store.h"
#include "study/sqlite_store.h"
#include "study/store_address.h"
#include "study/study_chain.h"
#include "study/study_files.h"

namespace {

TEST(StoreAddress, EachKindOfAddressIsToldApartAndPasswordsAreRefused) {
    struct Case {
        const char* text;
        bool ok;
        EStoreKind kind;
        const char* target;    // what the engine is handed, when ok
        const char* errorPart; // a piece of the message, when refused
    };
    const Case cases[] = {
        {"/home/tech/.local/share/study.sqlite", true, EStoreKind::Sqlite,
         "/home/tech/.local/share/study.sqlite", ""},
        {"relative/store.sqlite", true, EStoreKind::Sqlite, "relative/store.sqlite", ""},
        {"sqlite:/srv/study.sqlite", true, EStoreKind::Sqlite, "/srv/study.sqlite", ""},
        {"sqlite:///srv/study.sqlite", true, EStoreKind::Sqlite, "/srv/study.sqlite", ""},
        {"./a=b.sqlite", true, EStoreKind::Sqlite, "./a=b.sqlite", ""},
        {"postgresql://lab.example.org/study?sslmode=verify-full", true, EStoreKind::Postgres,
         "postgresql://lab.example.org/study?sslmode=verify-full", ""},
        {"postgres://tech@lab/study", true, EStoreKind::Postgres, "postgres://tech@lab/study", ""},
        {"host=lab dbname=study sslmode=require", true, EStoreKind::Postgres,
         "host=lab dbname=study sslmode=require", ""},
        {"service=labstore", true, EStoreKind::Postgres, "service=labstore", ""},
        {"postgresql://tech:secret@lab/study", false, EStoreKind::Sqlite, "", "password file"},
        {"postgresql://lab/study?password=secret", false, EStoreKind::Sqlite, "", "password file"},
        {"host=lab dbname=study password=secret", false, EStoreKind::Sqlite, "", "password file"},
        {"mysql://lab/study", false, EStoreKind::Sqlite, "", "\"mysql://\""},
        {"host=lab dbname='unterminated", false, EStoreKind::Sqlite, "", "cannot be read"},
        {"sqlite:", false, EStoreKind::Sqlite, "", "no file"},
        {"", false, EStoreKind::Sqlite, "", "empty"},
    };
    for (const Case& c : cases) {
        CStoreAddress address;
        std::string error;
        const bool ok = ParseStoreAddress(c.text, address, error);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
        if (ok && c.ok) {
            EXPECT_EQ(address.kind, c.kind) << c.text;
            EXPECT_EQ(address.target, c.target) << c.text;
        } else if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "the password is repeated";
        }
    }
    EXPECT_EQ(DisplayServerAddress("host=lab port=5433 dbname=study user=x sslmode=require"),
              "lab:5433/study");
    EXPECT_EQ(DisplayServerAddress("postgresql://x@lab.example.org/study"),
              "lab.example.org/study");
}

class PgStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!m_server.Start(why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(m_server.Psql("CREATE DATABASE study"), 0);
        std::string report;
        CStoreResult r = InitPgStore(Admin(), {}, report);
        ASSERT_TRUE(r.Ok()) << r.message;
        // A login role for a lab PC and one for an analyst, as a lab's administrator makes them.
        ASSERT_EQ(m_server.Psql("CREATE ROLE labpc LOGIN IN ROLE tenvra_pc;"
                                "CREATE ROLE analyst LOGIN IN ROLE tenvra_reader;"
                                "CREATE ROLE stranger LOGIN;"),
                  0);
    }
    std::string Admin() const { return m_server.ConnInfo("study"); }
    std::string As(const std::string& user) const { return m_server.ConnInfo("study", user); }

    std::unique_ptr<CPgStore> Open(const std::string& conninfo) {
        CStoreResult r;
        auto store = OpenPgStore(conninfo, r);
        EXPECT_TRUE(store) << r.message;
        return store;
    }

    // A PC's own store with n measurements and an exclusion of the first.
    std::unique_ptr<IStudyStore> LocalStore(const std::string& path, int n, int device = 2) {
        CStoreResult r;
        auto store = OpenSqliteStore(path, r);
        EXPECT_TRUE(store) << r.message;
        std::string first;
        for (int i = 0; i < n; ++i) {
            CStudyMeasurement m = SampleMeasurement(i, device);
            bool stored = false;
            EXPECT_TRUE(store->AppendMeasurement(m, stored).Ok());
            if (i == 0) {
                first = m.id;
            }
        }
        CStudyEvent e = SampleEvent(STUDY_EVENT_EXCLUDE, first, "moved");
        bool stored = false;
        EXPECT_TRUE(store->AppendEvent(e, stored).Ok());
        return store;
    }

    CPgCluster m_server;
};

// Every row on the server is the local row, link and all, and its hash still holds.
void ExpectSameChain(IStudyStore& local, IStudyStore& server) {
    CStudyRows a;
    CStudyRows b;
    ASSERT_TRUE(local.ReadAll(a).Ok());
    ASSERT_TRUE(server.ReadAll(b).Ok());
    ASSERT_EQ(a.measurements.size(), b.measurements.size());
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.measurements.size(); ++i) {
        EXPECT_EQ(a.measurements[i], b.measurements[i]) << i;
        EXPECT_EQ(MeasurementHash(b.measurements[i]), b.measurements[i].link.rowHash);
    }
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        EXPECT_EQ(a.events[i], b.events[i]) << i;
        EXPECT_EQ(EventHash(b.events[i]), b.events[i].link.rowHash);
    }
}

TEST_F(PgStore, APcsChainIsCopiedWithItsLinksOnceHoweverOftenItIsPushed) {
    CTempFolder folder;
    auto local = LocalStore(folder / "study.sqlite", 5);
    auto server = Open(As("labpc"));
    ASSERT_TRUE(server);
    std::vector<CChainItem> rows;
    ASSERT_TRUE(local->ReadChain(local->Origin(), 0, 100, rows).Ok());
    ASSERT_EQ(rows.size(), 6u);
    int stored = 0;
    // In two pieces, the second pushed twice (a reply lost on the way back).
    std::vector<CChainItem> head(rows.begin(), rows.begin() + 3);
    std::vector<CChainItem> tail(rows.begin() + 3, rows.end());
    ASSERT_TRUE(server->PushChain(local->Origin(), "labpc", head, 6, stored).Ok());
    EXPECT_EQ(stored, 3);
    ASSERT_TRUE(server->PushChain(local->Origin(), "labpc", tail, 6, stored).Ok());
    EXPECT_EQ(stored, 3);
    CStoreResult again = server->PushChain(local->Origin(), "labpc", rows, 6, stored);
    ASSERT_TRUE(again.Ok()) << again.message;
    EXPECT_EQ(stored, 0);
    CChainLink serverHead;
    ASSERT_TRUE(server->ChainHead(local->Origin(), serverHead).Ok());
    EXPECT_EQ(serverHead.seq, 6);
    EXPECT_EQ(serverHead.rowHash, rows.back().Link().rowHash);
    ExpectSameChain(*local, *server);

    std::vector<CPgOrigin> origins;
    ASSERT_TRUE(server->ReadOrigins(origins).Ok());
    ASSERT_EQ(origins.size(), 1u);
    EXPECT_EQ(origins[0].host, "labpc");
    EXPECT_EQ(origins[0].Waiting(), 0);

    // The analyst reads the study as the PC wrote it.
    auto reader = Open(As("analyst"));
    ASSERT_TRUE(reader);
    CStudyRows study;
    ASSERT_TRUE(reader->ReadStudy("S-12", study).Ok());
    EXPECT_EQ(study.measurements.size(), 5u);
    EXPECT_EQ(study.events.size(), 1u);
    std::vector<std::string> studies;
    ASSERT_TRUE(reader->ListStudies(studies).Ok());
    EXPECT_EQ(studies, std::vector<std::string>{"S-12"});
}

// A data file's path is bytes: on the server, which keeps UTF-8 text only, it comes back
// exactly, from the row and from a later save's event, and the rows' hashes hold.
TEST_F(PgStore, ADataFilesPathThatIsNoUtf8IsPushedAndComesBackAsItsBytes) {
    CTempFolder folder;
    CStoreResult r;
    auto local = OpenSqliteStore(folder / "study.sqlite", r);
    ASSERT_TRUE(local) << r.message;
    const std::vector<std::string> paths = PathsAsBytes();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        CStudyMeasurement m = SampleMeasurement(static_cast<int>(i));
        m.dataFile = paths[i];
        CStudyEvent e = SampleEvent(STUDY_EVENT_FILE_SAVED, m.id);
        e.value = SavedFileValue(m.dataSha256, paths[i]);
        bool stored = false;
        ASSERT_TRUE(local->AppendMeasurement(m, stored).Ok());
        ASSERT_TRUE(local->AppendEvent(e, stored).Ok());
    }
    auto server = Open(As("labpc"));
    ASSERT_TRUE(server);
    std::vector<CChainItem> rows;
    ASSERT_TRUE(local->ReadChain(local->Origin(), 0, 100, rows).Ok());
    int stored = 0;
    const CStoreResult pushed =
        server->PushChain(local->Origin(), "labpc", rows, static_cast<int>(rows.size()), stored);
    ASSERT_TRUE(pushed.Ok()) << pushed.message;
    ExpectSameChain(*local, *server);
    CStudyRows back;
    ASSERT_TRUE(server->ReadAll(back).Ok());
    ASSERT_EQ(back.measurements.size(), paths.size());
    ASSERT_EQ(back.events.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(back.measurements[i].dataFile, paths[i]) << i;
        std::string sha, file;
        ASSERT_TRUE(ParseSavedFileValue(back.events[i].value, sha, file)) << i;
        EXPECT_EQ(file, paths[i]) << i;
    }
}

TEST_F(PgStore, ARowThatDoesNotContinueItsChainIsRefused) {
    CTempFolder folder;
    auto local = LocalStore(folder / "study.sqlite", 3);
    auto server = Open(As("labpc"));
    ASSERT_TRUE(server);
    std::vector<CChainItem> rows;
    ASSERT_TRUE(local->ReadChain(local->Origin(), 0, 100, rows).Ok());
    int stored = 0;
    // A gap: the second row without the first.
    std::vector<CChainItem> gap(rows.begin() + 1, rows.end());
    CStoreResult r = server->PushChain(local->Origin(), "labpc", gap, 4, stored);
    EXPECT_EQ(r.status, EStoreStatus::Refused) << r.message;
    // A first row whose content was changed on the way keeps its old hash: a reader's
    // verify finds it; a changed link is refused at once.
    std::vector<CChainItem> forged(rows.begin(), rows.begin() + 2);
    forged[1].measurement.link.prevHash = std::string(64, 'f');
    r = server->PushChain(local->Origin(), "labpc", forged, 4, stored);
    EXPECT_EQ(r.status, EStoreStatus::Refused) << r.message;
    CStudyRows all;
    ASSERT_TRUE(server->ReadAll(all).Ok());
    EXPECT_TRUE(all.measurements.empty()) << "a refused push leaves nothing behind";
    // Another origin's rows under this origin's name.
    r = server->PushChain("someone-else", "labpc", rows, 4, stored);
    EXPECT_EQ(r.status, EStoreStatus::Refused) << r.message;
}

TEST_F(PgStore, NoRoleMayChangeOrRemoveARowAndRolesGetOnlyTheirRights) {
    CTempFolder folder;
    auto local = LocalStore(folder / "study.sqlite", 2);
    auto pc = Open(As("labpc"));
    ASSERT_TRUE(pc);
    std::vector<CChainItem> rows;
    ASSERT_TRUE(local->ReadChain(local->Origin(), 0, 100, rows).Ok());
    int stored = 0;
    ASSERT_TRUE(pc->PushChain(local->Origin(), "labpc", rows, 3, stored).Ok());

    // By hand, as the PC's role and as the administrator.
    for (const char* user : {"labpc", CPgCluster::kSuperuser}) {
        for (const char* sql :
             {"UPDATE study_record.measurements SET sbp = 99", "DELETE FROM study_record.events",
              "TRUNCATE study_record.measurements CASCADE",
              "UPDATE study_record.store_meta SET value = 'x'"}) {
            const std::string as = std::string("SET ROLE ") + user + "; " + sql;
            EXPECT_NE(m_server.Psql(user == std::string("labpc") ? as : sql, "study"), 0)
                << user << ": " << sql;
        }
    }
    CStudyRows all;
    ASSERT_TRUE(pc->ReadAll(all).Ok());
    EXPECT_EQ(all.measurements.size(), 2u);
    EXPECT_EQ(all.measurements[0].sbp, rows[0].measurement.sbp);

    // A reader cannot write; a role with no grant cannot read.
    auto reader = Open(As("analyst"));
    ASSERT_TRUE(reader);
    CStudyMeasurement m = SampleMeasurement(9);
    bool ok = false;
    CStoreResult r = reader->AppendMeasurement(m, ok);
    EXPECT_EQ(r.status, EStoreStatus::Denied) << r.message;
    EXPECT_NE(r.message.find("no right"), std::string::npos) << r.message;
    CStoreResult opened;
    EXPECT_FALSE(OpenPgStore(As("stranger"), opened));
    EXPECT_EQ(opened.status, EStoreStatus::Denied) << opened.message;
}

TEST_F(PgStore, DatabasesThatAreNoStoreOrOfAnotherVersionAreRefusedClearly) {
    ASSERT_EQ(m_server.Psql("CREATE DATABASE other"), 0);
    CStoreResult r;
    EXPECT_FALSE(OpenPgStore(m_server.ConnInfo("other"), r));
    EXPECT_EQ(r.status, EStoreStatus::NotAStore);
    EXPECT_NE(r.message.find("tenvra-study init"), std::string::npos) << r.message;

    ASSERT_EQ(m_server.Psql("CREATE SCHEMA study_record;"
                            "CREATE TABLE study_record.store_meta (name TEXT, value TEXT);"
                            "INSERT INTO study_record.store_meta VALUES ('application', 'x')",
                            "other"),
              0);
    EXPECT_FALSE(OpenPgStore(m_server.ConnInfo("other"), r));
    EXPECT_EQ(r.status, EStoreStatus::NotAStore) << r.message;
    std::string report;
    EXPECT_EQ(InitPgStore(m_server.ConnInfo("other"), {}, report).status, EStoreStatus::NotAStore)
        << "init leaves another program's schema alone";

    ASSERT_EQ(m_server.Psql("INSERT INTO study_record.schema_versions VALUES (99, 0)", "study"), 0);
    EXPECT_FALSE(OpenPgStore(Admin(), r));
    EXPECT_EQ(r.status, EStoreStatus::Newer) << r.message;
    EXPECT_EQ(InitPgStore(Admin(), {}, report).status, EStoreStatus::Newer);
    EXPECT_EQ(PgStoreVersion(Admin()), 99);

    CPgInitOptions bad;
    bad.pcRole = "pc\"; DROP TABLE x; --";
    EXPECT_EQ(InitPgStore(Admin(), bad, report).status, EStoreStatus::BadAddress);
}

TEST_F(PgStore, InitTwiceChangesNothingAndAnOlderServerIsBroughtUpToDate) {
    std::string report;
    ASSERT_TRUE(InitPgStore(Admin(), {}, report).Ok());
    EXPECT_NE(report.find("up to date"), std::string::npos) << report;
    EXPECT_EQ(PgStoreVersion(Admin()), STUDY_SCHEMA_VERSION);
    // A fresh database of schema version 1: the PCs are told to ask their administrator,
    // and init brings it to the current version.
    ASSERT_EQ(m_server.Psql("CREATE DATABASE old"), 0);
    ASSERT_TRUE(InitPgStore(m_server.ConnInfo("old"), {}, report).Ok());
    ASSERT_EQ(m_server.Psql("DROP INDEX study_record.measurements_study;"
                            "DROP INDEX study_record.events_study;"
                            "ALTER TABLE study_record.measurements DROP COLUMN monitor_number;"
                            "ALTER TABLE study_record.measurements DROP COLUMN data_file_escaped;"
                            "ALTER TABLE study_record.schema_versions DISABLE TRIGGER USER;"
                            "DELETE FROM study_record.schema_versions WHERE version >= 2;"
                            "ALTER TABLE study_record.schema_versions ENABLE TRIGGER USER",
                            "old"),
              0);
    CStoreResult r;
    EXPECT_FALSE(OpenPgStore(m_server.ConnInfo("old"), r));
    EXPECT_EQ(r.status, EStoreStatus::Older) << r.message;
    ASSERT_TRUE(InitPgStore(m_server.ConnInfo("old"), {}, report).Ok());
    EXPECT_NE(report.find("from schema version 1"), std::string::npos) << report;
    EXPECT_TRUE(OpenPgStore(m_server.ConnInfo("old"), r)) << r.message;
}

TEST_F(PgStore, AStoppedServerIsUnreachableAndServesAgainOnceStarted) {
    auto server = Open(As("labpc"));
    ASSERT_TRUE(server);
    m_server.Stop(true);
    std::vector<std::string> studies;
    CStoreResult r = server->ListStudies(studies);
    EXPECT_EQ(r.status, EStoreStatus::Unreachable) << r.message;
    CStoreResult opened;
    EXPECT_FALSE(OpenPgStore(As("labpc"), opened));
    EXPECT_EQ(opened.status, EStoreStatus::Unreachable) << opened.message;
    ASSERT_TRUE(m_server.Restart());
    EXPECT_TRUE(Open(As("labpc")));
}

TEST_F(PgStore, TheStudyReadFromTheServerHoldsEveryPcsRowsAndSaysWhatStillWaits) {
    CTempFolder a;
    CTempFolder b;
    auto pcA = LocalStore(a / "study.sqlite", 4, 2);
    auto pcB = LocalStore(b / "study.sqlite", 5, 7);
    auto server = Open(As("labpc"));
    ASSERT_TRUE(server);
    // PC A sent its first three rows; PC B sent three of its six and said it holds six.
    std::vector<CChainItem> rowsA;
    std::vector<CChainItem> rowsB;
    ASSERT_TRUE(pcA->ReadChain(pcA->Origin(), 0, 3, rowsA).Ok());
    ASSERT_TRUE(pcB->ReadChain(pcB->Origin(), 0, 3, rowsB).Ok());
    int stored = 0;
    ASSERT_TRUE(server->PushChain(pcA->Origin(), "pcA", rowsA, 5, stored).Ok());
    ASSERT_TRUE(server->PushChain(pcB->Origin(), "pcB", rowsB, 6, stored).Ok());

    CLabStudySource source(*pcA, As("analyst"));
    std::vector<std::string> studies;
    std::string error;
    ASSERT_TRUE(source.ListStudies(studies, error)) << error;
    EXPECT_EQ(studies, std::vector<std::string>{"S-12"});
    CStudyData data;
    ASSERT_TRUE(source.ReadStudy("S-12", data, error)) << error;
    // A's four (three from the server, one still on A) and B's three on the server.
    EXPECT_EQ(data.readings.size(), 7u);
    std::set<std::string> hosts;
    for (const CStudyReading& r : data.readings) {
        hosts.insert(r.id);
    }
    EXPECT_EQ(hosts.size(), 7u) << "a row the server and the PC both hold is shown once";
    EXPECT_NE(source.Note().find("lack 3 rows still waiting on pcB"), std::string::npos)
        << source.Note();
    // A's exclusion event is still on A: the reading shows excluded all the same.
    EXPECT_EQ(std::count_if(data.readings.begin(), data.readings.end(),
                            [](const CStudyReading& r) { return r.excluded; }),
              1);

    // A change made at the window goes to the PC's own store, for its sender to copy.
    ASSERT_TRUE(source.AppendChange("S-12", "group", "A7", "control", "randomised", error))
        << error;
    CStudyRows own;
    ASSERT_TRUE(pcA->ReadStudy("S-12", own).Ok());
    EXPECT_EQ(own.events.back().kind, "group");

    // Without the server: this PC's rows, and a note saying so.
    m_server.Stop(true);
    ASSERT_TRUE(source.ReadStudy("S-12", data, error)) << error;
    EXPECT_EQ(data.readings.size(), 4u);
    EXPECT_NE(source.Note().find("this PC's readings only"), std::string::npos) << source.Note();
}

// tenvra-study as a lab's administrator and analyst run it against the server.
std::pair<int, std::string> RunTool(const std::string& args) {
    FILE* p = popen((std::string(TENVRA_STUDY_TOOL) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while (p != nullptr && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    const int status = p != nullptr ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

TEST_F(PgStore, TheToolMakesAServerStoreAndVerifiesAndExportsItLikeAFile) {
    ASSERT_EQ(m_server.Psql("CREATE DATABASE lab"), 0);
    const std::string lab = m_server.ConnInfo("lab");
    auto [made, report] = RunTool("init --store " + Quoted(lab));
    ASSERT_EQ(made, 0) << report;
    EXPECT_NE(report.find("Made the study record"), std::string::npos) << report;
    EXPECT_EQ(RunTool("init --store " + Quoted(lab)).first, 0) << "init twice is harmless";

    CTempFolder folder;
    auto local = LocalStore(folder / "study.sqlite", 4);
    CStoreResult r;
    auto server = OpenPgStore(lab, r);
    ASSERT_TRUE(server) << r.message;
    std::vector<CChainItem> rows;
    ASSERT_TRUE(local->ReadChain(local->Origin(), 0, 100, rows).Ok());
    int stored = 0;
    ASSERT_TRUE(server->PushChain(local->Origin(), "labpc", rows, 5, stored).Ok());

    auto [verified, summary] = RunTool("verify --store " + Quoted(lab));
    EXPECT_EQ(verified, 0) << summary;
    auto [exported, csv] = RunTool("export --store " + Quoted(lab));
    ASSERT_EQ(exported, 0) << csv;
    bool readable = false;
    const auto table = ReadCsv(csv, readable);
    EXPECT_TRUE(readable);
    ASSERT_EQ(table.size(), 5u) << csv; // the header and four measurements

    // A row changed behind the triggers' back by someone with the owner's rights.
    ASSERT_EQ(m_server.Psql("ALTER TABLE study_record.measurements DISABLE TRIGGER USER;"
                            "UPDATE study_record.measurements SET sbp = 200 WHERE seq = 2;"
                            "ALTER TABLE study_record.measurements ENABLE TRIGGER USER",
                            "lab"),
              0);
    auto [broken, problem] = RunTool("verify --store " + Quoted(lab));
    EXPECT_EQ(broken, 1) << problem;
    EXPECT_NE(problem.find(rows[1].measurement.id), std::string::npos) << problem;

    auto [refused, why] = RunTool("verify --store 'postgresql://tech:secret@localhost/lab'");
    EXPECT_EQ(refused, 1);
    EXPECT_NE(why.find("password file"), std::string::npos) << why;
    EXPECT_EQ(RunTool("init --store " + Quoted(folder / "x.sqlite")).first, 1);
}

} // namespace
