// The lab store from the window's side: a lab server that is down never holds up the
// window or a measurement; the status bar says how many rows wait, and once the server is
// up they are sent and it says so.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>

#include "frame_fixture.h"
#include "pg_cluster.h"
#include "study/pg_store.h"
#include "study/sqlite_store.h"
#include "study/study_identity.h"

namespace {

class LabStoreTest : public FrameFixture {
protected:
    std::string LabPane() const {
        auto* label = m_frame->statusBar()->findChild<QLabel*>("labStore");
        return label != nullptr ? label->text().toStdString() : "(none)";
    }
    // A result's row, as the writer thread appends it.
    void AppendRow(int n) {
        CStoreResult r;
        auto store = OpenSqliteStore(m_studyStore, r);
        ASSERT_TRUE(store) << r.message;
        CStudyMeasurement m;
        m.id = NewRecordId();
        m.host = "labpc";
        m.user = "tech";
        m.device = 1;
        m.utcMs = 1'797'000'000'000 + n;
        m.study = "S-1";
        m.animal = "A1";
        m.sbp = 120;
        bool stored = false;
        ASSERT_TRUE(store->AppendMeasurement(m, stored).Ok());
    }
};

TEST_F(LabStoreTest, AServerDownAtStartIsShownAsRowsWaitingUntilItIsUp) {
    CPgCluster server;
    std::string why;
    if (!server.Start(why)) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(server.Psql("CREATE DATABASE study"), 0);
    std::string report;
    ASSERT_TRUE(InitPgStore(server.ConnInfo("study"), {}, report).Ok());
    m_studyStore = m_root + "/study.sqlite";
    m_labServer = server.ConnInfo("study");
    for (int i = 0; i < 3; ++i) {
        AppendRow(i);
    }
    server.Stop(false);
    AddMonitor(0);
    StartFrame();
    Connect();
    ASSERT_TRUE(PumpUntil([&] { return LabPane() == "Lab store: 3 waiting"; }, 30000))
        << LabPane();
    EXPECT_NE(Pane(PANE_MESSAGE).find("Lab store: the lab server cannot be reached"), std::string::npos)
        << Pane(PANE_MESSAGE);
    // Measuring goes on without the server.
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(server.Restart());
    ASSERT_TRUE(PumpUntil([&] { return LabPane() == "Lab store: up to date"; }, 60000))
        << LabPane();
    CStoreResult r;
    auto lab = OpenPgStore(server.ConnInfo("study"), r);
    ASSERT_TRUE(lab) << r.message;
    CStudyRows rows;
    ASSERT_TRUE(lab->ReadAll(rows).Ok());
    EXPECT_GE(rows.measurements.size(), 3u);
}

TEST_F(LabStoreTest, WithoutALabServerTheStatusBarHasNoLabPane) {
    AddMonitor(0);
    StartFrame();
    EXPECT_EQ(LabPane(), "(none)");
}

} // namespace
