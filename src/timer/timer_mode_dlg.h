#pragma once
// The "TimerMode" dialog: the recording schedule as a table of 100 rows, 20 shown at a time,
// each with its Interval and its Time since the start. Read and Write load and save timer
// files and replace the schedule at once; OK leaves the table in GetTimerValues for the
// caller to hand to the schedule.
#include <QDialog>

#include "timer/timer_schedule.h"

class IPrompt;
class QLabel;
class QLineEdit;
class QScrollBar;

// Control ids, also the controls' object names.
constexpr int IDC_TM_READ = 1017;
constexpr int IDC_TM_WRITE = 1018;
constexpr int IDC_TM_CLEAR_ALL = 1019;
constexpr int IDC_TM_ROW_LABEL = 1029; // 1029..1048
constexpr int IDC_TM_INTERVAL_HEADER = 1049;
constexpr int IDC_TM_TIME_HEADER = 1050;
constexpr int IDC_TM_SCROLL = 1076;
constexpr int IDC_TM_INTERVAL = 2000; // 2000..2019
constexpr int IDC_TM_TIME = 2020;     // 2020..2039
constexpr int TM_VISIBLE_ROWS = 20;
constexpr int TM_LAST_TOP_ROW = TIMER_LIST_SIZE - TM_VISIBLE_ROWS;

class CTimerModeDlg : public QDialog {
public:
    // The table starts from the schedule's list; Read and Write replace the schedule.
    CTimerModeDlg(IPrompt& prompt, CTimerSchedule& schedule, QWidget* parent = nullptr);
    ~CTimerModeDlg() override;

    // Runs the dialog through the prompt service. IDOK or IDCANCEL.
    int RunModal();
    // The table as an exchange array, for SetTimerList after OK.
    const TimerList& GetTimerValues() const { return m_intervals; }
    const TimerList& GetTimes() const { return m_times; }
    int TopRow() const { return m_nTopRow; }
    void ScrollTo(int topRow);

private:
    void Refill();
    void CommitInterval(int row);
    void CommitTime(int row);
    void CommitEditing();
    void accept() override;
    void OnClearAll();
    void OnRead();
    void OnWrite();
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    IPrompt& m_prompt;
    CTimerSchedule& m_schedule;
    TimerList m_intervals{};
    TimerList m_times{};
    int m_nTopRow = 0;
    QScrollBar* m_pScroll;
    QLabel* m_pLabels[TM_VISIBLE_ROWS];
    QLineEdit* m_pIntervals[TM_VISIBLE_ROWS];
    QLineEdit* m_pTimes[TM_VISIBLE_ROWS];
};

// The cell texts and the two commit parsers, for the dialog and its tests.
QString IntervalText(std::int32_t v);
QString TimeText(std::int32_t v);
// The typed Interval in seconds, negative for a repeat; 0 when it changes nothing.
std::int32_t ParseIntervalCell(const QString& text);
// The typed Time in seconds, negative when marked with "*"; 0 for an empty text.
std::int32_t ParseTimeCell(const QString& text);
// The recomputations of one column from the other.
void TimesFromIntervals(const TimerList& intervals, TimerList& times);
void IntervalsFromTimes(const TimerList& times, TimerList& intervals);
