// What the lab does with a session: the history with its animal information, exported.
#include "frame_fixture.h"

#include <fstream>
#include <sstream>

#include "csv_reader.h"
#include "settings/monitor_setting.h"
#include "views/history_view.h"

namespace {

class StudyTest : public FrameFixture {
protected:
    // From View (or a result) to the next result.
    bool MeasureNext(CSimMonitor& monitor) {
        if (m_frame->Layout() == LAYOUT_RESULT) {
            m_frame->RunCommand(ID_DEV_START);
            if (!RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 5000)) {
                return false;
            }
            Run(1000);
        }
        return Measure();
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(StudyTest, ExportedHistoryReadsBackWithItsAnimalInformation) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    // The texts as the Animal dialog leaves them in the store (UTF-8).
    const std::string comment = "say \"hi\", then; \xC3\xA9t\xC3\xA9";
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS); // the error row is kept too
    m_doc->Pref().SetIdNo("7");
    m_doc->Pref().SetStudyNo("S1");
    m_doc->Pref().SetWeight("25g");
    m_doc->Pref().SetComment(comment);
    ASSERT_TRUE(MeasureNext(monitor));
    monitor.SetNextResultError(16);
    ASSERT_TRUE(MeasureNext(monitor));
    m_doc->Pref().SetIdNo("8");
    m_doc->Pref().SetComment("plain");
    ASSERT_TRUE(MeasureNext(monitor));
    ASSERT_EQ(m_frame->HistoryView()->RowCount(), 3);
    const auto files = DataFiles();

    const std::string out = m_root + "/export.csv";
    m_prompt.QueuePath(out);
    ASSERT_TRUE(m_frame->RunCommand(ID_FILE_EXPORT_HISTORY));
    bool ok = false;
    const auto rows = ReadCsv(Slurp(out), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"date", "time", "animal", "study", "weight",
                                                 "sex_age", "comment", "sbp", "mbp", "dbp",
                                                 "pulse_rate", "error_code", "preliminary",
                                                 "excluded", "data_file"}));
    for (int i = 0; i < 3; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i + 1)];
        ASSERT_EQ(row.size(), 15u);
        const CHistoryView& history = *m_frame->HistoryView();
        // The values are those the history row shows; "---" there is empty here.
        for (int column : {1, 2, 3, 4}) {
            std::string cell = history.CellText(i, column).toStdString();
            EXPECT_EQ(row[static_cast<std::size_t>(column == 1 ? 10 : column + 5)],
                      cell == "---" ? "" : cell)
                << i << " " << column;
        }
        EXPECT_EQ(row[1], history.CellText(i, 5).toStdString());
        EXPECT_EQ(row[12], "0");
        EXPECT_EQ(row[13], "0");
    }
    EXPECT_EQ(rows[1][2], "7");
    EXPECT_EQ(rows[1][3], "S1");
    EXPECT_EQ(rows[1][4], "25g");
    EXPECT_EQ(rows[1][6], comment);
    EXPECT_EQ(rows[2][6], comment);
    EXPECT_EQ(rows[3][6], "plain");
    EXPECT_EQ(rows[1][11], "0");
    EXPECT_EQ(rows[2][11], "16");
    EXPECT_EQ(rows[2][7], ""); // an error hides the pressures
    EXPECT_EQ(rows[3][2], "8");
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::string> named = {rows[1][14], rows[2][14], rows[3][14]};
    for (const auto& file : files) {
        EXPECT_NE(std::find(named.begin(), named.end(), file.filename().string()), named.end())
            << file;
    }
    EXPECT_EQ(Pane(PANE_MESSAGE), "History exported to export.csv");
}

TEST_F(StudyTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNothing) {
    StartFrame();
    m_prompt.QueuePath(m_root + "/no-such-folder/export.csv");
    m_frame->RunCommand(ID_FILE_EXPORT_HISTORY);
    const auto texts = m_prompt.MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Cannot write export.csv: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(m_root + "/no-such-folder"));
    // Cancelled: nothing asked beyond the chooser, nothing written.
    m_prompt.ClearAsks();
    m_frame->RunCommand(ID_FILE_EXPORT_HISTORY);
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
}

} // namespace
