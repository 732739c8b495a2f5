/*
 * Offers the attached monitors as radio buttons and reports the one picked. SetDeviceList stores
 * the IDs, RunModal turns them into enabled buttons and clears the earlier choice, and accept
 * records the checked one, so a list must be set before RunModal to count for that run. Leaving
 * without OK keeps the selection at -1.
 */
#include "settings/dev_id_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/prompt.h"

CDevIdDlg::CDevIdDlg(IPrompt& prompt, QWidget* parent) : QDialog(parent), m_prompt(prompt) {
    setWindowTitle("DEV_TYPE");
    std::fill(std::begin(m_devices), std::end(m_devices), std::int16_t{-1});

    auto* box = new QGroupBox("ID");
    auto* grid = new QGridLayout(box);
    m_pButtons = new QButtonGroup(this);
    for (int i = 0; i < DEVID_BUTTONS; ++i) {
        auto* radio = new QRadioButton(QString::number(i + 1));
        radio->setObjectName(QString::number(IDC_DEVID_FIRST + i));
        radio->setEnabled(false);
        // The group id is the monitor's index 0..15, while the label shows it plus one: index 4
        // reads 5.
        m_pButtons->addButton(radio, i);
        grid->addWidget(radio, i / 8, i % 8);
    }

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDevIdDlg::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(buttons);
}

CDevIdDlg::~CDevIdDlg() = default;

void CDevIdDlg::SetDeviceList(const std::int16_t* ids, std::size_t count) {
    // The -1 fill drops what a longer earlier list would leave behind.
    std::fill(std::begin(m_devices), std::end(m_devices), std::int16_t{-1});
    std::copy_n(ids, std::min(count, DEVID_LIST_SIZE), m_devices);
}

int CDevIdDlg::RunModal() {
    for (QAbstractButton* b : m_pButtons->buttons()) {
        b->setEnabled(false);
    }
    for (std::int16_t id : m_devices) {
        if (id >= 0 && id < DEVID_BUTTONS) {
            m_pButtons->button(id)->setEnabled(true);
        }
    }
    // No button is chosen until the user chooses one.
    if (QAbstractButton* checked = m_pButtons->checkedButton()) {
        // An exclusive group refuses to uncheck its chosen button, so exclusivity is lifted for
        // the moment.
        m_pButtons->setExclusive(false);
        checked->setChecked(false);
        m_pButtons->setExclusive(true);
    }
    m_nSelection = -1;
    return m_prompt.RunModal(*this);
}

void CDevIdDlg::accept() {
    m_nSelection = m_pButtons->checkedId();
    QDialog::accept();
}
