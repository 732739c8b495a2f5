#pragma once
// The non-modal "Statistics" window: the figures of the current set of the session, in step
// with the history, with the number of preliminary measurements, "New set" and "Copy".
#include <QWidget>
#include <functional>

#include "data/session_stats.h"

class QLabel;
class QSpinBox;
class QTableWidget;

class CStatisticsWindow : public QWidget {
public:
    // log must outlive the window. The handlers hear of the user's changes (may be null).
    CStatisticsWindow(const CSessionLog& log, QWidget* parent = nullptr);
    void SetPreliminaryHandler(std::function<void(int)> handler) {
        m_onPreliminary = std::move(handler);
    }
    void SetNewSetHandler(std::function<void()> handler) { m_onNewSet = std::move(handler); }

    // The figures again from the log, with count preliminary measurements per set.
    void Refresh(int preliminaryCount);
    int PreliminaryCount() const;
    // What is shown, for tests: the table's cell and the line of counts.
    QString CellText(int row, int column) const;
    QString CountsText() const;
    QString SetText() const;
    // "Copy": the table as tab-separated text on the clipboard.
    void Copy();
    // "New set", as the button does.
    void NewSet();
    void SetPreliminary(int count);

private:
    const CSessionLog& m_log;
    CSetStats m_stats;
    QLabel* m_set = nullptr;
    QLabel* m_counts = nullptr;
    QTableWidget* m_table = nullptr;
    QSpinBox* m_preliminary = nullptr;
    bool m_refreshing = false;
    std::function<void(int)> m_onPreliminary;
    std::function<void()> m_onNewSet;
};
