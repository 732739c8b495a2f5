#pragma once
// "Open Another Monitor": the attached monitors that no copy of the program holds, by
// device number; the user picks one for a new window of its own.
#include <QDialog>
#include <vector>

class IPrompt;
class QListWidget;
class QPushButton;

constexpr int IDC_OPEN_MONITOR_LIST = 1030;

class COpenMonitorDlg : public QDialog {
public:
    // devIndexes: the monitors to offer (0..15), in the order shown.
    COpenMonitorDlg(IPrompt& prompt, std::vector<int> devIndexes, QWidget* parent = nullptr);
    ~COpenMonitorDlg() override;

    // IDOK with a monitor chosen, or IDCANCEL.
    int RunModal();
    // The chosen monitor's index 0..15, -1 when none.
    int GetSelection() const { return m_nSelection; }

private:
    void accept() override;

    IPrompt& m_prompt;
    std::vector<int> m_devIndexes;
    int m_nSelection = -1;
    QListWidget* m_pList;
    QPushButton* m_pOpen;
};
