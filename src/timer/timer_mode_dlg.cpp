/*
 * Shows a window of TM_VISIBLE_ROWS rows onto two full-length lists, m_intervals and m_times, and
 * keeps the two in step. A typed text goes through its parser into one list, the other list is
 * recomputed from it, and Refill rewrites the visible cells. A cell belongs to list entry
 * m_nTopRow + r, so pending edits must be committed before m_nTopRow changes. The schedule is
 * touched only by Read and Write; accept just commits, and the caller then fetches the intervals.
 */
#include "timer/timer_mode_dlg.h"

#include <QEvent>
#include <algorithm>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/prompt.h"

namespace {

const CFileRequest kTimerFiles{"", "", "timer Files (*.tm);;All Files (*)", "tm"};

QFont CellFont() {
    QFont f("Courier New");
    // The hint picks another fixed-width font where Courier New is missing, so the digits stay in
    // line.
    f.setStyleHint(QFont::Monospace);
    return f;
}

QPushButton* MakeButton(int id, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    // No button is pressed by Enter.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QLineEdit* MakeCell(int id, const QFont& font) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::number(id));
    e->setAlignment(Qt::AlignCenter);
    e->setFont(font);
    // Leaves room for three hour digits and the repeat star, plus a margin.
    int width = e->fontMetrics().horizontalAdvance("000:00:00*") + 12;
    e->setMinimumWidth(width);
    return e;
}

} // namespace

CTimerModeDlg::CTimerModeDlg(IPrompt& prompt, CTimerSchedule& schedule, QWidget* parent)
    : QDialog(parent), m_prompt(prompt), m_schedule(schedule) {
    setWindowTitle("TimerMode");
    QFont font = CellFont();

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    auto* intervalHeader = new QLabel("Interval");
    intervalHeader->setObjectName(QString::number(IDC_TM_INTERVAL_HEADER));
    auto* timeHeader = new QLabel("Time");
    timeHeader->setObjectName(QString::number(IDC_TM_TIME_HEADER));
    grid->addWidget(intervalHeader, 0, 1, Qt::AlignCenter);
    grid->addWidget(timeHeader, 0, 2, Qt::AlignCenter);
    for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
        auto* label = new QLabel(QString::number(r + 1));
        label->setObjectName(QString::number(IDC_TM_ROW_LABEL + r));
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setFont(font);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance("000") + 8);
        m_pLabels[r] = label;
        m_pIntervals[r] = MakeCell(IDC_TM_INTERVAL + r, font);
        m_pTimes[r] = MakeCell(IDC_TM_TIME + r, font);
        // The filter sees a cell's key presses and loss of focus before the cell does, which is
        // how an edit gets committed without signals from the cell.
        m_pIntervals[r]->installEventFilter(this);
        m_pTimes[r]->installEventFilter(this);
        grid->addWidget(label, r + 1, 0);
        grid->addWidget(m_pIntervals[r], r + 1, 1);
        grid->addWidget(m_pTimes[r], r + 1, 2);
    }
    m_pScroll = new QScrollBar(Qt::Vertical);
    m_pScroll->setObjectName(QString::number(IDC_TM_SCROLL));
    // The last position still fills the table: with 100 rows and 20 visible it is 80, showing rows
    // 81 to 100.
    m_pScroll->setRange(0, TM_LAST_TOP_ROW);
    m_pScroll->setSingleStep(1);
    m_pScroll->setPageStep(10);
    grid->addWidget(m_pScroll, 1, 3, TM_VISIBLE_ROWS, 1);
    connect(m_pScroll, &QScrollBar::valueChanged, this, &CTimerModeDlg::ScrollTo);

    QPushButton* ok = MakeButton(IDOK, "OK");
    QPushButton* cancel = MakeButton(IDCANCEL, "Cancel");
    QPushButton* read = MakeButton(IDC_TM_READ, "Read");
    QPushButton* write = MakeButton(IDC_TM_WRITE, "Write");
    QPushButton* clear = MakeButton(IDC_TM_CLEAR_ALL, "ClearAll");
    connect(ok, &QPushButton::clicked, this, &CTimerModeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CTimerModeDlg::reject);
    connect(read, &QPushButton::clicked, this, &CTimerModeDlg::OnRead);
    connect(write, &QPushButton::clicked, this, &CTimerModeDlg::OnWrite);
    connect(clear, &QPushButton::clicked, this, &CTimerModeDlg::OnClearAll);
    auto* buttons = new QVBoxLayout;
    buttons->addSpacing(intervalHeader->sizeHint().height());
    for (QPushButton* b : {ok, cancel}) {
        buttons->addWidget(b);
    }
    buttons->addSpacing(12);
    for (QPushButton* b : {read, write}) {
        buttons->addWidget(b);
    }
    buttons->addSpacing(12);
    buttons->addWidget(clear);
    buttons->addStretch();

    // Installing the layout makes the dialog the parent of the widgets created above, which then
    // are deleted with it. The tab order below also needs them in one window already.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // Tab order: down the Interval column, then down the Time column, then the buttons.
    QWidget* previous = nullptr;
    auto chain = [&previous](QWidget* w) {
        if (previous) {
            QWidget::setTabOrder(previous, w);
        }
        previous = w;
    };
    for (QLineEdit* e : m_pIntervals) {
        chain(e);
    }
    for (QLineEdit* e : m_pTimes) {
        chain(e);
    }
    for (QPushButton* b : {ok, cancel, read, write, clear}) {
        chain(b);
    }

    // The times are derived, not stored in the schedule, so they are computed before the cells are
    // first filled.
    m_schedule.GetList(m_intervals);
    TimesFromIntervals(m_intervals, m_times);
    Refill();
}

CTimerModeDlg::~CTimerModeDlg() = default;

int CTimerModeDlg::RunModal() {
    m_pIntervals[0]->setFocus();
    return m_prompt.RunModal(*this);
}

void CTimerModeDlg::ScrollTo(int topRow) {
    // Must come first: the typed text belongs to a row counted from the old m_nTopRow, and moving
    // the scroll bar need not take the focus from the cell.
    CommitEditing();
    m_nTopRow = std::clamp(topRow, 0, TM_LAST_TOP_ROW);
    {
        // When the call does not come from the scroll bar, setValue would signal a change and run
        // ScrollTo a second time.
        const QSignalBlocker block(m_pScroll);
        m_pScroll->setValue(m_nTopRow);
    }
    for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
        m_pLabels[r]->setText(QString::number(m_nTopRow + r + 1));
    }
    Refill();
}

// setText also resets a cell's modified flag, so the texts written here are not taken for edits
// later. Text typed but not committed is lost, so callers that want it commit first.
void CTimerModeDlg::Refill() {
    for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
        m_pIntervals[r]->setText(IntervalText(m_intervals[m_nTopRow + r]));
        m_pTimes[r]->setText(TimeText(m_times[m_nTopRow + r]));
    }
}

void CTimerModeDlg::CommitInterval(int r) {
    std::int32_t v = ParseIntervalCell(m_pIntervals[r]->text());
    // Cleared even when the value is then ignored, so that leaving the cell again does not parse
    // the same text twice.
    m_pIntervals[r]->setModified(false);
    // An empty cell or 0 changes nothing; the text stays until the next refill.
    if (v == 0) {
        return;
    }
    m_intervals[m_nTopRow + r] = v;
    // Each later time builds on this interval, so the whole column is recomputed. The refill also
    // puts the typed text in standard form: "90" becomes "01:30".
    TimesFromIntervals(m_intervals, m_times);
    Refill();
}

void CTimerModeDlg::CommitTime(int r) {
    // Unlike in CommitInterval, an empty text counts here and blanks the row. Clearing the middle
    // of 60, 180, 300 gives intervals 60, 0, 0, while the time 300 stays in its row.
    m_times[m_nTopRow + r] = ParseTimeCell(m_pTimes[r]->text());
    m_pTimes[r]->setModified(false);
    IntervalsFromTimes(m_times, m_intervals);
    Refill();
}

void CTimerModeDlg::CommitEditing() {
    // Only what the user changed is taken: a cell merely left must not change its row.
    for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
        // If both cells of a row are modified, a non-zero interval wins: its refill resets the
        // Time cell and its flag before that is checked.
        if (m_pIntervals[r]->isModified()) {
            CommitInterval(r);
        }
        if (m_pTimes[r]->isModified()) {
            CommitTime(r);
        }
    }
}

// Clears the table only, with any text still being typed; the schedule keeps its list.
void CTimerModeDlg::OnClearAll() {
    m_intervals.fill(0);
    m_times.fill(0);
    Refill();
}

void CTimerModeDlg::OnRead() {
    // Done before the file prompt, so that cancelling it leaves the finished edits in the table.
    CommitEditing();
    CFileRequest request = kTimerFiles;
    request.title = "Read";
    std::optional<std::string> path = m_prompt.OpenFile(request);
    if (!path) {
        return;
    }
    m_intervals.fill(0);
    m_times.fill(0);
    // A failed read keeps the schedule, so the table shows the schedule as it stands.
    m_schedule.ReadTimerFile(*path);
    // The table takes the schedule's list whether or not the file could be read, so edits not yet
    // handed to the schedule are gone from here on.
    m_schedule.GetList(m_intervals);
    TimesFromIntervals(m_intervals, m_times);
    // The reader has named any line that ended the schedule early: the table shows exactly
    // what OK keeps.
    Refill();
}

void CTimerModeDlg::OnWrite() {
    CommitEditing();
    CFileRequest request = kTimerFiles;
    request.title = "Write";
    std::optional<std::string> path = m_prompt.SaveAs(request);
    if (!path) {
        return;
    }
    // WriteTimerFile writes the schedule's own list, so the table must be handed over first.
    // SetList stops at the first 0 or just after the first negative value, and rows below that do
    // not reach the file. Cancelling the dialog later does not bring the old schedule back.
    m_schedule.SetList(m_intervals);
    m_schedule.WriteTimerFile(*path);
}

void CTimerModeDlg::accept() {
    // The cell being edited may still have the focus, and the caller reads GetTimerValues once the
    // dialog has closed.
    CommitEditing();
    QDialog::accept();
}

void CTimerModeDlg::keyPressEvent(QKeyEvent* event) {
    // Enter is no dialog key here: it presses no button and closes nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CTimerModeDlg::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first because the cast to QKeyEvent is valid only for a key event.
    bool enter = event->type() == QEvent::KeyPress &&
                 (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                  static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (event->type() == QEvent::FocusOut || enter) {
        for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
            // The modified flag matters because a time left untouched would otherwise be parsed
            // and the intervals recomputed just by tabbing through.
            if (watched == m_pIntervals[r] && m_pIntervals[r]->isModified()) {
                CommitInterval(r);
            } else if (watched == m_pTimes[r] && m_pTimes[r]->isModified()) {
                CommitTime(r);
            }
        }
    }
    if (enter) {
        // Enter stops here, so neither the cell nor the dialog gets it. A loss of focus is passed
        // on, since the cell needs it for its own cursor and selection.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
