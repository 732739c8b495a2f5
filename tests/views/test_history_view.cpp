// The history pane: rows made from kept measurements, their cell texts and the list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include "history_append_check.h"
#include "views/history_view.h"
#include "views_fixture.h"

namespace {

// The readings are fixed and differ from each other, so a value in the wrong column shows up in a
// comparison. The stamp's first six digits are the date and the rest the time: "061215103045" is
// shown as 10:30:45.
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

// Joins the cells of a row with "|" so one string comparison covers all columns. The bar goes
// before each cell but the first, so an empty time still shows, as a bar at the end.
std::string Cells(const CHistoryRow& row) {
    std::string out;
    for (int c = 0; c < HISTORY_COLUMNS; ++c) {
        out += (c ? "|" : "") + HistoryCellText(row, c);
    }
    return out;
}

} // namespace

// An error replaces the three pressures by dashes but leaves the number and the heart rate. The
// DBP switch hides MBP along with DBP. A stamp cut short gives as much of the time as it holds:
// "0612151030" gives 10:30, and "0612151" gives 1.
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
    // Zero is the boundary: it is printed as 0, while the values below zero above become dashes.
    odd.dbp = 0;
    EXPECT_EQ(Cells(MakeHistoryRow(0, odd, true)), "6|---|---|---|0|10:30:45");
}

// The needs in the first three cases add up to 170. With 190 available the 20 left over widen the
// last column from 50 to 70; with 169 the result is empty, as no column is ever given less than it
// needs.
TEST(HistoryRows, ColumnsFitTheirRoomOrNotAtAll) {
    const struct {
        const char* name;
        std::vector<int> needs;
        int available;
        std::vector<int> widths;
    } cases[] = {
        {"room to spare goes to the last", {20, 25, 25, 25, 25, 50}, 190, {20, 25, 25, 25, 25, 70}},
        {"exactly", {20, 25, 25, 25, 25, 50}, 170, {20, 25, 25, 25, 25, 50}},
        {"one pixel short", {20, 25, 25, 25, 25, 50}, 169, {}},
        {"no room", {20, 25}, -5, {}},
        {"no columns", {}, 100, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitHistoryColumns(c.needs, c.available), c.widths) << c.name;
    }
    // The second argument counts the digits of the number column only: with 5 that column gets
    // five zeros, while column 4 keeps three and the time column its full pattern.
    EXPECT_EQ(HistoryWidestText(0, 5), "00000");
    EXPECT_EQ(HistoryWidestText(4, 5), "000");
    EXPECT_EQ(HistoryWidestText(5, 5), "00:00:00");
}

class HistoryViewTest : public ViewsFixture {};

// The pane as the main window lays it out at its first size, with more rows than it shows:
// every column's widest text and heading fit whole, the last within the room the vertical
// scroll bar leaves, and nothing scrolls sideways. Also at a large desktop font.
TEST_F(HistoryViewTest, AllSixColumnsFitThePaneBesideItsScrollBar) {
    // 0 stands for the desktop font as it is; the other two set a larger one.
    for (int points : {0, 12, 16}) {
        QFont font = QApplication::font();
        if (points != 0) {
            font.setPointSize(points);
        }
        CHistoryView view(*m_doc, nullptr);
        view.setFont(font);
        view.resize(192, 700 - 270 - 80); // below the information pane, above the status bar
        view.show();
        for (std::uint32_t i = 1; i <= 40; ++i) {
            // 40 rows in steps of 2500 take the number from four digits to six, so the number
            // column has to widen while rows are being added.
            view.AddRow(0, Record(i * 2500)); // numbers up to 100000
        }
        // Lets the pending layout run, so that the scroll bar and the column widths below are the
        // final ones.
        QApplication::processEvents();
        // Without the scroll bar the columns would have more room, and the width checks below
        // would pass without testing the tight case.
        ASSERT_TRUE(view.verticalScrollBar()->isVisible()) << points;
        QHeaderView* head = view.horizontalHeader();
        // Measured with the font the pane ended up with, which need not be the size set above; the
        // last check in this loop only asks that it is at least 6 points.
        const QFontMetrics metrics(view.font());
        // What the item view leaves of a cell for its text; a text wider is cut with "...".
        const int margin =
            2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
        int right = 0;
        for (int c = 0; c < HISTORY_COLUMNS; ++c) {
            const int width = head->sectionSize(c);
            // The newest row holds the widest number, 100000, and the first row shows that earlier
            // cells still fit after the column widened. A text that fits comes back from
            // elidedText unchanged.
            for (const QString& text : {view.CellText(39, c), view.CellText(0, c)}) {
                EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, width - margin), text)
                    << points << " " << c;
            }
            EXPECT_GT(width, metrics.horizontalAdvance(HistoryHeading(c)) + 2)
                << points << " " << c;
            // right is the sum of the widths so far, so this proves that the columns follow each
            // other in order with no gap. After the loop it is the right edge of the last column.
            EXPECT_EQ(head->sectionPosition(c), right) << points << " " << c;
            right += width;
        }
        // The viewport's width already leaves out the vertical scroll bar, so a last column
        // reaching under the bar would fail here.
        EXPECT_LE(right, view.viewport()->width()) << points;
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << points;
        EXPECT_GE(view.font().pointSizeF(), 6) << points;
    }
}

TEST_F(HistoryViewTest, ColumnsRowsAndSelection) {
    CHistoryView view(*m_doc, nullptr);
    // The two spaces after "Time" are part of the heading and are compared too.
    const char* headings[] = {"N", "HR", "SBP", "MBP", "DBP", "Time  "};
    ASSERT_EQ(view.model()->columnCount(), HISTORY_COLUMNS);
    for (int c = 0; c < HISTORY_COLUMNS; ++c) {
        EXPECT_EQ(view.model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                  headings[c]);
    }
    EXPECT_FALSE(view.horizontalHeader()->sectionsClickable());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);

    // Switched off before the rows are added. The first row then shows SBP but dashes for MBP, and
    // the second, with error 16, hides SBP as well but keeps its number.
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

// The pane is never shown and no events are processed here, so the scroll position has to be right
// from the appends alone.
TEST_F(HistoryViewTest, ALongRunKeepsTheNewestRowInView) {
    CHistoryView view(*m_doc, nullptr);
    view.resize(192, 300);
    for (std::uint32_t i = 1; i <= 10000; ++i) {
        view.AddRow(0, Record(i));
    }
    ASSERT_EQ(view.RowCount(), 10000);
    EXPECT_EQ(view.CellText(9999, 0).toStdString(), "10000");
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // Needed beside the check above, which would also pass with value and maximum both 0, when
    // there is nothing to scroll.
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
}

// An append paints its own row only (see history_append_check.h).
TEST_F(HistoryViewTest, AnAppendShowsWhatAPaintOfTheWholePaneShows) {
    // A failed ASSERT in the helper ends only the helper, so anything added after this call would
    // still run.
    ExpectAppendsShowAWholePaint(*m_doc);
}
