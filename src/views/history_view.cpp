/*
 * Turns measurement records into rows of text, keeps them in a table model and shows them in a
 * pane whose font and column widths are fitted to its width. A record becomes a CHistoryRow, goes
 * into the model through Append, and the view then lays out and scrolls to it. The marks for
 * excluded rows and rows without a file lie beside the rows under the same index, and data() turns
 * them into colour, text and tool tip. Two members steer the view: m_numberDigits, which the
 * column fitting reads, and m_nAppended, which tells doItemsLayout that one new row is being
 * added.
 */
#include "views/history_view.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/tenvra_doc.h"
#include "views/pane_keys.h"

namespace {

// In the order of the cases in HistoryCellText. The blanks after "Time" count in the width
// ColumnNeeds measures for that heading.
constexpr const char* kHeadings[HISTORY_COLUMNS] = {"N", "HR", "SBP", "MBP", "DBP", "Time  "};

constexpr qreal kSmallestPoints = 6;

std::string Unsigned(std::uint32_t v) {
    // Ten digits and the terminator are the most a 32-bit value needs (4294967295).
    char text[16];
    std::snprintf(text, sizeof text, "%u", v);
    return text;
}

// A value the row does not show, and any negative one the monitor might send (printed
// unsigned it would read as a four-thousand-million), is "---".
std::string Measured(int v) {
    return v < 0 ? std::string("---") : Unsigned(static_cast<std::uint32_t>(v));
}

// "hh:mm:ss" from characters 6..11 of the stamp; as much as the stamp has.
std::string TimeText(const std::string& stamp) {
    std::string out;
    // Two characters a step: "093042" at 6..11 gives "09:30:42". In a stamp that ends early substr
    // takes what is left, so "093" gives "09:3".
    for (std::size_t i = 6; i < 12 && i < stamp.size(); i += 2) {
        if (!out.empty()) {
            out += ':';
        }
        out += stamp.substr(i, 2);
    }
    return out;
}

} // namespace

// Fields not set here stay at HISTORY_NOT_SHOWN, which is negative and so reads "---" in Measured.
// Number, rate and time are kept even when there is an error.
CHistoryRow MakeHistoryRow(int error, const CHistoryRecord& record, bool dbpShown) {
    CHistoryRow row;
    row.number = record.number;
    row.rate = record.rate;
    row.time = record.time;
    if (error == 0) {
        row.sbp = record.sbp;
        if (dbpShown) {
            row.mbp = record.mbp;
            row.dbp = record.dbp;
        }
    }
    return row;
}

std::string HistoryCellText(const CHistoryRow& row, int column) {
    switch (column) {
    case 0:
        return Unsigned(row.number);
    case 1:
        return Measured(row.rate);
    case 2:
        return Measured(row.sbp);
    case 3:
        return Measured(row.mbp);
    case 4:
        return Measured(row.dbp);
    case 5:
        return TimeText(row.time);
    default:
        return std::string();
    }
}

const char* HistoryHeading(int column) {
    return column >= 0 && column < HISTORY_COLUMNS ? kHeadings[column] : "";
}

std::string HistoryWidestText(int column, int numberDigits) {
    switch (column) {
    case 0:
        // At least one digit: a negative count cast to size_t would ask for an enormous string.
        return std::string(static_cast<std::size_t>(std::max(numberDigits, 1)), '0');
    case 1:
    case 2:
    case 3:
    case 4:
        return "000"; // also wider than "---"
    case 5:
        return "00:00:00";
    default:
        return std::string();
    }
}

// With needs 30, 40, 50 and 150 available the total is 120, and the spare 30 goes to the last
// column: 30, 40, 80. With 100 available the list comes back empty, which FitColumns takes as the
// sign to try a smaller font. A negative need counts as 0.
std::vector<int> FitHistoryColumns(const std::vector<int>& needs, int available) {
    // Summed in a wider type, so that large needs cannot overflow before the comparison.
    long long total = 0;
    for (int need : needs) {
        total += std::max(need, 0);
    }
    // Turning away an empty list here also keeps widths.back() below valid.
    if (needs.empty() || total > available) {
        return {};
    }
    std::vector<int> widths;
    for (int need : needs) {
        widths.push_back(std::max(need, 0));
    }
    widths.back() += static_cast<int>(available - total);
    return widths;
}

CHistoryModel::CHistoryModel(bool showTime, QObject* parent)
    : QAbstractTableModel(parent), m_showTime(showTime) {}

void CHistoryModel::Append(const CHistoryRow& row) {
    // The new row's index is the count before the push; the begin and end calls must enclose the
    // change so that attached views learn of it.
    const int at = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(row);
    endInsertRows();
}

int CHistoryModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CHistoryModel::columnCount(const QModelIndex& parent) const {
    // Time is the last column, so leaving it out needs no renumbering of the others.
    return parent.isValid() ? 0 : (m_showTime ? HISTORY_COLUMNS : HISTORY_COLUMNS - 1);
}

// The order of the colour tests matters: a row that both lacks a file and is excluded is drawn
// red, not grey. Roles not handled here give an invalid QVariant, which leaves the choice to the
// view.
QVariant CHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()) ||
        index.column() >= columnCount()) {
        return QVariant();
    }
    const bool noFile = HasNoFile(index.row());
    if (role == Qt::DisplayRole) {
        const QString text =
            QString::fromStdString(HistoryCellText(Row(index.row()), index.column()));
        return noFile && index.column() == 0 ? kHistoryNoFileMark + text : text;
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::ForegroundRole && noFile) {
        return QColor(0xC0, 0x00, 0x00); // readable on a light and on a dark base
    }
    if (role == Qt::ForegroundRole && IsExcluded(index.row())) {
        return QPalette().color(QPalette::Disabled, QPalette::Text);
    }
    if (role == Qt::ToolTipRole && noFile) {
        return QString::fromStdString(m_noFile[static_cast<std::size_t>(index.row())]);
    }
    return QVariant();
}

void CHistoryModel::SetNoFile(int index, bool noFile, const std::string& reason) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    // The marks are sized only when one is set, so the list may be shorter than m_rows; HasNoFile
    // takes a row beyond its end as one with a file.
    m_noFile.resize(m_rows.size());
    // An empty string means the row has a file, so a missing reason is replaced by a text;
    // otherwise the mark would be lost.
    m_noFile[static_cast<std::size_t>(index)] =
        noFile ? (reason.empty() ? "No data file" : reason) : std::string();
    // The whole row is announced because the colour changes in each of its cells, not only in the
    // number.
    emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

bool CHistoryModel::HasNoFile(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_noFile.size() &&
           !m_noFile[static_cast<std::size_t>(index)].empty();
}

void CHistoryModel::SetExcluded(int index, bool excluded) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    // Grown on demand like m_noFile; the rows added by the resize count as not excluded.
    m_excluded.resize(m_rows.size());
    m_excluded[static_cast<std::size_t>(index)] = excluded;
    emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

bool CHistoryModel::IsExcluded(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_excluded.size() &&
           m_excluded[static_cast<std::size_t>(index)];
}

QVariant CHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        return QString::fromLatin1(HistoryHeading(section));
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

// m_showTime is declared before m_model, so it already has its value when the model is built from
// it.
CHistoryView::CHistoryView(CTenvraDoc& doc, IPaneCommands* commands, QWidget* parent)
    : QTableView(parent), m_doc(doc), m_commands(commands), m_model(m_showTime) {
    // Comes before the header set-up: the loop below sets modes for single sections, which exist
    // only once the header has a model.
    setModel(&m_model);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::StyledPanel);
    // Every row as high as one line of text; the rows carry no numbers of their own.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* head = horizontalHeader();
    head->setSectionsClickable(false);
    head->setSectionsMovable(false);
    head->setStretchLastSection(false);
    head->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets resizeSection set the fitted widths as they are, without a larger minimum from the
    // style widening a narrow column.
    head->setMinimumSectionSize(1);
    for (int c = 0; c < m_model.columnCount(); ++c) {
        head->setSectionResizeMode(c, QHeaderView::Fixed);
    }
    // The pane never scrolls sideways: its columns are made to fit it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // By pixels: the scroll to a new row then moves the rows above by exactly its height.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Taken before FitColumns can change the widget's font; each later fit starts again from this
    // one.
    m_baseFont = font();
    FitColumns();
}

int CHistoryView::ColumnsRoom() const {
    // The bar's width is taken off whether or not the bar is visible, so the columns stay put when
    // it appears. A width of 200, a frame of 1 and a bar of 16 leave 182.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return width() - 2 * frameWidth() - bar;
}

// Measures with the font passed in, not the widget's own, so that FitColumns can try sizes without
// setting them.
std::vector<int> CHistoryView::ColumnNeeds(const QFont& font) const {
    // Fractional advances rounded up: the drawn text is cut as soon as it is wider by any
    // part of a pixel.
    const QFontMetricsF metrics(font);
    auto advance = [&metrics](const QString& text) {
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
    };
    // The margins the item view and the header put around their texts.
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int headMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    std::vector<int> needs;
    for (int c = 0; c < m_model.columnCount(); ++c) {
        const int cell = advance(QString::fromStdString(HistoryWidestText(c, m_numberDigits)));
        const int heading = advance(QString::fromLatin1(HistoryHeading(c)));
        needs.push_back(std::max(cell + cellMargin, heading + headMargin));
    }
    return needs;
}

// Starts from the base font each time, so a pane made wider gets its larger text back. Each failed
// try takes off half a point or one pixel, and the last size tried is the lower bound: 6.3 points
// goes to 6, not 5.8.
void CHistoryView::FitColumns() {
    const int room = ColumnsRoom();
    QFont font = m_baseFont;
    std::vector<int> widths = FitHistoryColumns(ColumnNeeds(font), room);
    // A font given in pixels shrinks by pixels, one in points by points.
    const bool inPixels = font.pointSizeF() <= 0;
    while (widths.empty()) {
        if (inPixels) {
            if (font.pixelSize() <= 8) {
                break;
            }
            font.setPixelSize(font.pixelSize() - 1);
        } else {
            if (font.pointSizeF() <= kSmallestPoints) {
                break;
            }
            font.setPointSizeF(std::max(font.pointSizeF() - 0.5, kSmallestPoints));
        }
        widths = FitHistoryColumns(ColumnNeeds(font), room);
    }
    if (widths.empty()) {
        widths = ColumnNeeds(font); // a pane too narrow for any font: cut on the right
    }
    // The row height follows the font, and both are left alone when the size has not changed.
    if (font != this->font()) {
        setFont(font);
        verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    }
    QHeaderView* head = horizontalHeader();
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
        head->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    }
}

void CHistoryView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitColumns();
}

void CHistoryView::AddRow(int error, const CHistoryRecord& record) {
    // The DBP switch is read once, here; switching it later does not alter rows already in the
    // list.
    AddShownRow(MakeHistoryRow(error, record, m_doc.DbpEnabled() != 0));
}

// The order counts: m_nAppended is set to the index the row is about to get, the columns are
// refitted while the layout is still to come, and the scroll then runs that layout. The digit
// count only grows: from the initial 3, number 1000 makes it 4 and causes one refit.
void CHistoryView::AddShownRow(const CHistoryRow& row) {
    const int digits = static_cast<int>(HistoryCellText(row, 0).size());
    m_nAppended = m_model.rowCount();
    m_model.Append(row);
    if (digits > m_numberDigits) {
        m_numberDigits = digits;
        FitColumns();
    }
    scrollToBottom(); // lays the rows out now, while m_nAppended names the new one
    m_nAppended = -1;
}

void CHistoryView::doItemsLayout() {
    if (m_nAppended < 0 || m_bFullRepaint) {
        QTableView::doItemsLayout();
        return;
    }
    // What the base class does but for its update of the whole viewport: the rows above
    // are as they were, and the scroll to the new row moves their pixels.
    updateGeometries();
    // The rectangle is where the row stands before the scroll. In a full pane it can lie below the
    // viewport, and the scroll then brings the row into view.
    viewport()->update(
        QRect(0, rowViewportPosition(m_nAppended), viewport()->width(), rowHeight(m_nAppended)));
}

int CHistoryView::RowCount() const {
    return m_model.rowCount();
}

QString CHistoryView::CellText(int row, int column) const {
    // A row or column out of range makes an invalid index, for which data() returns nothing and
    // the text is empty.
    return m_model.data(m_model.index(row, column), Qt::DisplayRole).toString();
}

void CHistoryView::SetExcluded(int row, bool excluded) {
    // Checked here as well as in the model, so that the handler is not called for a row that does
    // not exist.
    if (row < 0 || row >= RowCount()) {
        return;
    }
    m_model.SetExcluded(row, excluded);
    // The model is changed first, so a handler that asks IsExcluded sees the new state and can
    // take it back with ShowExcluded.
    if (m_onExclude) {
        m_onExclude(row, excluded);
    }
}

void CHistoryView::SetNoFile(int row, bool noFile, const std::string& reason) {
    m_model.SetNoFile(row, noFile, reason);
}

QString CHistoryView::ToolTip(int row) const {
    return m_model.data(m_model.index(row, 0), Qt::ToolTipRole).toString();
}

QColor CHistoryView::RowTextColor(int row) const {
    const QVariant color = m_model.data(m_model.index(row, 0), Qt::ForegroundRole);
    // An ordinary row has no colour of its own in the model; the pane's text colour stands in.
    return color.isValid() ? color.value<QColor>() : palette().color(QPalette::Text);
}

void CHistoryView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    // rowAt gives -1 below the last row, where there is nothing to exclude.
    if (row < 0) {
        return;
    }
    QMenu menu(this);
    QAction* exclude = menu.addAction("Exclude from Statistics");
    exclude->setCheckable(true);
    exclude->setChecked(IsExcluded(row));
    // exec returns null when the menu is dismissed. When the entry is chosen, its check mark has
    // already flipped, so isChecked() is the state wanted and not the old one.
    if (menu.exec(event->globalPos()) == exclude) {
        SetExcluded(row, exclude->isChecked());
    }
}

void CHistoryView::keyPressEvent(QKeyEvent* event) {
    // Keys not taken as pane commands go on to the table, which keeps its own keyboard handling
    // for them.
    if (!PostPaneKey(*event, m_commands)) {
        QTableView::keyPressEvent(event);
    }
}
