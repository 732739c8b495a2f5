/*
 * Shows the statistics of the current set in a table, with the set's rows and its counts in two
 * labels. The constructor builds the table's frame and empty cells once, and Refresh fills them
 * from the log and keeps the computed figures for Copy. The spin box and the "New set" button only
 * notify their handlers; the figures change when Refresh is called. Refresh must therefore follow
 * each change in the log or in the preliminary count.
 */
#include "views/statistics_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "settings/preference.h"

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace

CStatisticsWindow::CStatisticsWindow(const CSessionLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(log) {
    setWindowTitle("Statistics");
    setObjectName("statistics");
    auto* layout = new QVBoxLayout(this);
    m_set = new QLabel(this);
    layout->addWidget(m_set);

    // Statistics of an empty set serve just for the titles: row 0 holds the column headings and
    // column 0 the row names. Taking them from StatsTable keeps the frame in step with what
    // Refresh fills in.
    const auto heading = StatsTable(CSetStats{});
    // One column fewer than the text table, whose first column becomes the vertical header. The
    // text table must have SV_COUNT + 1 rows for the cells to match.
    m_table = new QTableWidget(SV_COUNT, static_cast<int>(heading[0].size()) - 1, this);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    for (int c = 1; c < static_cast<int>(heading[0].size()); ++c) {
        m_table->setHorizontalHeaderItem(c - 1, new QTableWidgetItem(Utf8(heading[0][c])));
    }
    for (int r = 1; r < static_cast<int>(heading.size()); ++r) {
        m_table->setVerticalHeaderItem(r - 1, new QTableWidgetItem(Utf8(heading[r][0])));
        for (int c = 1; c < static_cast<int>(heading[0].size()); ++c) {
            // Each cell gets its item now, because Refresh writes to the items without testing for
            // null.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r - 1, c - 1, item);
        }
    }
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, a row beyond this height could not be reached, so the height is
    // that of the header and all SV_COUNT rows, plus 4 pixels.
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() +
                            SV_COUNT * m_table->verticalHeader()->defaultSectionSize() + 4);
    layout->addWidget(m_table);
    m_counts = new QLabel(this);
    layout->addWidget(m_counts);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Preliminary per set:", this));
    m_preliminary = new QSpinBox(this);
    m_preliminary->setRange(0, PRELIMINARY_MAX);
    row->addWidget(m_preliminary);
    row->addStretch();
    auto* newSet = new QPushButton("New set", this);
    auto* copy = new QPushButton("Copy", this);
    row->addWidget(newSet);
    row->addWidget(copy);
    layout->addLayout(row);

    connect(m_preliminary, &QSpinBox::valueChanged, this, [this](int count) {
        // The signal also fires when Refresh sets the value; only a change by the user may reach
        // the handler.
        if (!m_refreshing) {
            SetPreliminary(count);
        }
    });
    connect(newSet, &QPushButton::clicked, this, [this] { NewSet(); });
    connect(copy, &QPushButton::clicked, this, [this] { Copy(); });
    resize(440, sizeHint().height());
}

void CStatisticsWindow::Refresh(int preliminaryCount) {
    // The flag must be up before setValue, which emits valueChanged at once if the number differs.
    // Without it a handler that calls Refresh would be entered again from here.
    m_refreshing = true;
    m_preliminary->setValue(preliminaryCount);
    m_refreshing = false;
    // Kept in the member so that a later Copy gives the figures on display.
    m_stats = CurrentSetStats(m_log, preliminaryCount);
    const auto table = StatsTable(m_stats);
    for (int r = 1; r < static_cast<int>(table.size()); ++r) {
        for (int c = 1; c < static_cast<int>(table[0].size()); ++c) {
            // Row 0 and column 0 of the text table are titles, hence the shift by one: table[1][1]
            // goes into cell 0, 0.
            m_table->item(r - 1, c - 1)->setText(Utf8(table[r][c]));
        }
    }
    // An empty set has no first and last row to name, so it gets a sentence of its own.
    if (m_stats.rows == 0) {
        m_set->setText("No measurements in this set yet.");
    } else {
        m_set->setText(QString("Animal %1: history rows %2 to %3")
                           .arg(m_stats.animal.empty() ? QString("(none)") : Utf8(m_stats.animal))
                           .arg(m_stats.firstRow + 1)
                           .arg(m_stats.firstRow + m_stats.rows));
    }
    m_counts->setText(QString("Kept %1, preliminary %2, excluded %3, with error %4")
                          .arg(m_stats.kept)
                          .arg(m_stats.preliminary)
                          .arg(m_stats.excluded)
                          .arg(m_stats.errors));
}

int CStatisticsWindow::PreliminaryCount() const { return m_preliminary->value(); }

QString CStatisticsWindow::CellText(int row, int column) const {
    // item() gives null for a position outside the table, which is answered with an empty text.
    const QTableWidgetItem* item = m_table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

QString CStatisticsWindow::CountsText() const { return m_counts->text(); }

QString CStatisticsWindow::SetText() const { return m_set->text(); }

void CStatisticsWindow::Copy() {
    // Copies the figures of the last Refresh and does not read the log again.
    QApplication::clipboard()->setText(Utf8(StatsTsv(m_stats)));
}

void CStatisticsWindow::NewSet() {
    // The handler may be unset, and then the button does nothing.
    if (m_onNewSet) {
        m_onNewSet();
    }
}

void CStatisticsWindow::SetPreliminary(int count) {
    // The count itself stays in the spin box, where PreliminaryCount reads it; the table is not
    // recomputed here.
    if (m_onPreliminary) {
        m_onPreliminary(count);
    }
}
