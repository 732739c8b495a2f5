#pragma once
// The lower-left pane: one row per measurement kept since the program started (number,
// pulse rate, the three pressures, the time). Rows are only ever appended.
#include <QAbstractTableModel>
#include <QString>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/doc_frame.h"

class CTenvraDoc;
class IPaneCommands;

constexpr int HISTORY_TOP = 270;
constexpr int HISTORY_COLUMNS = 6;
constexpr int HISTORY_NOT_SHOWN = -1;           // a pressure the row does not show
constexpr const char* kHistoryNoFileMark = "!"; // before the number of a row without a file

// One row as the list keeps it.
struct CHistoryRow {
    std::uint32_t number = 0;
    int rate = 0;
    int sbp = HISTORY_NOT_SHOWN;
    int mbp = HISTORY_NOT_SHOWN;
    int dbp = HISTORY_NOT_SHOWN;
    std::string time; // the result's YYMMDDhhmmss stamp
};

// The row for a kept measurement: an error hides all three pressures, the DBP switch off
// hides MBP and DBP.
CHistoryRow MakeHistoryRow(int error, const CHistoryRecord& record, bool dbpShown);
// The text of one cell: "%u" numbers, "---" for a pressure not shown (and for a negative
// rate or pressure), "hh:mm:ss" from characters 6..11 of the stamp (shorter when the stamp
// is).
std::string HistoryCellText(const CHistoryRow& row, int column);
// Heading of each column.
const char* HistoryHeading(int column);
// The widest text a column shows (numbers of numberDigits digits in column 0): what its
// width is made for.
std::string HistoryWidestText(int column, int numberDigits);
// Pixel widths for the columns from what each needs (its widest text or its heading, with
// margins): the needs as they are when they fit into available, the rest of the width going
// to the last column; an empty list when they do not fit.
std::vector<int> FitHistoryColumns(const std::vector<int>& needs, int available);

class CHistoryModel : public QAbstractTableModel {
public:
    explicit CHistoryModel(bool showTime, QObject* parent = nullptr);
    void Append(const CHistoryRow& row);
    const CHistoryRow& Row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    // A row the user left out of the statistics is drawn greyed; a row out of range is
    // ignored.
    void SetExcluded(int index, bool excluded);
    bool IsExcluded(int index) const;
    // A kept measurement without a data file: its number is marked, the row drawn in red,
    // and reason is its tool tip. noFile false takes the mark back (saved elsewhere later).
    void SetNoFile(int index, bool noFile, const std::string& reason);
    bool HasNoFile(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<CHistoryRow> m_rows;
    std::vector<bool> m_excluded;
    std::vector<std::string> m_noFile; // why a row has no data file; "" when it has one
    bool m_showTime;
};

// A table view rather than a tree: it keeps no per-row layout, so an append costs the same
// with ten rows or fifty thousand (a Timer Mode run can last days); and an append paints
// one row, not the whole pane, so that it costs the same once the pane is full.
class CHistoryView : public QTableView {
public:
    // commands may be null (keys then do nothing).
    CHistoryView(CTenvraDoc& doc, IPaneCommands* commands, QWidget* parent = nullptr);

    // WM_ADD_HISTORY: appends the row (the document's DBP switch decides MBP and DBP) and
    // scrolls to it.
    void AddRow(int error, const CHistoryRecord& record);
    // Appends the row as it was shown when it was first added (a row brought back from the
    // study record) and scrolls to it.
    void AddShownRow(const CHistoryRow& row);
    int RowCount() const;
    QString CellText(int row, int column) const;
    // The context menu's "Exclude from Statistics" on row: the row is drawn greyed (or
    // normally again) and handler, when set, hears of it.
    void SetExcluded(int row, bool excluded);
    bool IsExcluded(int row) const { return m_model.IsExcluded(row); }
    // Draws the row greyed (or normally) without telling the handler: a row brought back
    // from the study record, or an exclusion the user cancelled.
    void ShowExcluded(int row, bool excluded) { m_model.SetExcluded(row, excluded); }
    void SetExcludeHandler(std::function<void(int row, bool excluded)> handler) {
        m_onExclude = std::move(handler);
    }
    // A kept measurement without a data file (see CHistoryModel::SetNoFile).
    void SetNoFile(int row, bool noFile, const std::string& reason);
    bool HasNoFile(int row) const { return m_model.HasNoFile(row); }
    QString ToolTip(int row) const;
    QColor RowTextColor(int row) const;
    // Right edge of the pane in the frame's client coordinates.
    int RightEdge() const { return m_rightEdge; }
    // The width the columns may take: the pane's inside with room kept for the vertical
    // scroll bar, so that no column is cut when it shows.
    int ColumnsRoom() const;
    // Qt's own handling of a new row, which repaints the whole pane (the old way, kept for
    // the benchmarks' comparison); off by default.
    void SetFullRepaintOnAppend(bool full) { m_bFullRepaint = full; }

    // After a change of the row count: the scroll range made anew; an append repaints only
    // the new row (and the scroll what it brings into view), anything else the whole pane.
    void doItemsLayout() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sizes the columns from the font so that all fit the pane's width; where they do not
    // at the desktop's font, the pane's font is made smaller until they do (not below 6
    // points).
    void FitColumns();
    std::vector<int> ColumnNeeds(const QFont& font) const;

    QFont m_baseFont;       // the desktop's font, which the pane starts from
    int m_numberDigits = 3; // of the widest measurement number shown
    CTenvraDoc& m_doc;
    IPaneCommands* m_commands;
    bool m_showTime = true;
    int m_rightEdge = 192;
    CHistoryModel m_model;
    int m_nAppended = -1; // the row AddShownRow is appending, or -1
    bool m_bFullRepaint = false;
    std::function<void(int, bool)> m_onExclude;
};
