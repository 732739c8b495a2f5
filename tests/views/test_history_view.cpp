// The history pane: rows made from kept measurements, their cell texts and the list.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>

#include "views/history_view.h"
#include "views_fixture.h"

namespace {

CHistoryRecord Record(std::uint32_t number, const std::string& time = "061215103045") {
    CHistoryRecord r;
    r.number = number;
    r.rate = 512;
    r.sbp = 121;
    r.mbp = 102;
    r.dbp = 86;
    r.time = time;
    return r;
}

std::string Cells(const CHistoryRow& row) {
    std::string out;
    for (int c = 0; c < HISTORY_COLUMNS; ++c) {
        out += (c ? "|" : "") + HistoryCellText(row, c);
    }
    return out;
}

} // namespace

TEST(HistoryRows, CellTexts) {
    struct {
        const char* name;
        int error;
        bool dbp;
        std::string time;
        const char* cells;
    } cases[] = {
        {"good", 0, true, "061215103045", "5|512|121|102|86|10:30:45"},
        {"error hides the pressures", 17, true, "061215103045", "5|512|---|---|---|10:30:45"},
        {"DBP switch off", 0, false, "061215103045", "5|512|121|---|---|10:30:45"},
        {"error and DBP off", 3, false, "061215103045", "5|512|---|---|---|10:30:45"},
        {"short stamp", 0, true, "0612151030", "5|512|121|102|86|10:30"},
        {"odd stamp", 0, true, "0612151", "5|512|121|102|86|1"},
        {"no stamp", 0, true, "", "5|512|121|102|86|"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cells(MakeHistoryRow(c.error, Record(5, c.time), c.dbp)), c.cells) << c.name;
    }
    // Negative values from the monitor are not printed as huge unsigned numbers.
    CHistoryRecord odd = Record(6);
    odd.rate = -3;
    odd.sbp = -1;
    odd.mbp = -20;
    odd.dbp = 0;
    EXPECT_EQ(Cells(MakeHistoryRow(0, odd, true)), "6|---|---|---|0|10:30:45");
}

class HistoryViewTest : public ViewsFixture {};

TEST_F(HistoryViewTest, ColumnsRowsAndSelection) {
    CHistoryView view(*m_doc, nullptr);
    const char* headings[] = {"N", "HR", "SBP", "MBP", "DBP", "Time  "};
    const int widths[] = {30, 38, 38, 38, 38, 60};
    ASSERT_EQ(view.model()->columnCount(), HISTORY_COLUMNS);
    for (int c = 0; c < HISTORY_COLUMNS; ++c) {
        EXPECT_EQ(view.model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                  headings[c]);
        EXPECT_EQ(view.horizontalHeader()->sectionSize(c), widths[c]);
    }
    EXPECT_FALSE(view.horizontalHeader()->sectionsClickable());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);

    m_doc->SetDbpEnabled(0);
    view.AddRow(0, Record(1));
    view.AddRow(16, Record(2));
    ASSERT_EQ(view.RowCount(), 2);
    EXPECT_EQ(view.CellText(0, 2).toStdString(), "121");
    EXPECT_EQ(view.CellText(0, 3).toStdString(), "---");
    EXPECT_EQ(view.CellText(1, 0).toStdString(), "2");
    EXPECT_EQ(view.CellText(1, 2).toStdString(), "---");
    const QVariant align = view.model()->data(view.model()->index(1, 4), Qt::TextAlignmentRole);
    EXPECT_TRUE(align.value<Qt::Alignment>().testFlag(Qt::AlignRight));
}

TEST_F(HistoryViewTest, ALongRunKeepsTheNewestRowInView) {
    CHistoryView view(*m_doc, nullptr);
    view.resize(192, 300);
    for (std::uint32_t i = 1; i <= 10000; ++i) {
        view.AddRow(0, Record(i));
    }
    ASSERT_EQ(view.RowCount(), 10000);
    EXPECT_EQ(view.CellText(9999, 0).toStdString(), "10000");
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
}
