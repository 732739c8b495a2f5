/*
 * Lets the user pick one monitor from a list and reports its device index. The list rows are added
 * in the order of m_devIndexes, and accept relies on this to turn the current row back into a
 * device index, so sorting or filtering the list alone would open the wrong monitor. RunModal
 * clears the previous choice first, so a cancelled run leaves -1.
 */
#include "settings/open_monitor_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/prompt.h"

COpenMonitorDlg::COpenMonitorDlg(IPrompt& prompt, std::vector<int> devIndexes, QWidget* parent)
    : QDialog(parent), m_prompt(prompt), m_devIndexes(std::move(devIndexes)) {
    setWindowTitle("Open Another Monitor");

    auto* text = new QLabel(
        m_devIndexes.empty()
            ? "No other monitor can be opened: every attached monitor already has a "
              "Tenvra7BU window of its own, or none is attached."
            : "Choose a monitor. It opens in a Tenvra7BU window of its own, with its own "
              "settings and data folder.");
    text->setWordWrap(true);

    m_pList = new QListWidget;
    m_pList->setObjectName(QString::number(IDC_OPEN_MONITOR_LIST));
    for (int devIndex : m_devIndexes) {
        // Indexes count from 0 but the user sees numbers from 1: index 0 is shown as "Monitor 1".
        m_pList->addItem(QString("Monitor %1").arg(devIndex + 1));
    }
    m_pList->setVisible(!m_devIndexes.empty());
    if (!m_devIndexes.empty()) {
        // Done before currentRowChanged is connected, because that handler uses m_pOpen, which is
        // not created yet.
        m_pList->setCurrentRow(0);
    }

    auto* buttons = new QDialogButtonBox;
    m_pOpen = buttons->addButton("Open", QDialogButtonBox::AcceptRole);
    m_pOpen->setObjectName(QString::number(IDOK));
    m_pOpen->setDefault(true);
    m_pOpen->setEnabled(!m_devIndexes.empty());
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &COpenMonitorDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click does not pass through the Open button, so accept checks the row itself.
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &COpenMonitorDlg::accept);
    connect(m_pList, &QListWidget::currentRowChanged, this,
            [this](int row) { m_pOpen->setEnabled(row >= 0); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_pList);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

COpenMonitorDlg::~COpenMonitorDlg() = default;

int COpenMonitorDlg::RunModal() {
    m_nSelection = -1;
    return m_prompt.RunModal(*this);
}

void COpenMonitorDlg::accept() {
    const int row = m_pList->currentRow();
    if (row < 0 || row >= static_cast<int>(m_devIndexes.size())) {
        return;
    }
    // With devices 2 and 5 offered, row 1 gives 5. Stored before QDialog::accept ends the dialog,
    // so the caller finds it set.
    m_nSelection = m_devIndexes[static_cast<std::size_t>(row)];
    QDialog::accept();
}
