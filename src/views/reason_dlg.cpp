/*
 * Asks for an optional one-line reason, with the title and prompt chosen by the excluded flag. OK
 * and Cancel only close the dialog with their result; nothing is stored here, and an empty reason
 * is accepted.
 */
#include "views/reason_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CReasonDlg::CReasonDlg(bool excluded, const QString& what, QWidget* parent) : QDialog(parent) {
    setWindowTitle(excluded ? "Exclude from Statistics" : "Include in Statistics");
    setObjectName("reason");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(what, this));
    auto* label = new QLabel(excluded ? "Reason for leaving it out (optional):"
                                      : "Reason for taking it in again (optional):",
                             this);
    layout->addWidget(label);
    m_reason = new QLineEdit(this);
    m_reason->setObjectName("reasonEdit");
    // Longer typing or pasting is cut off at 500 characters by the field itself.
    m_reason->setMaxLength(500);
    m_reason->setMinimumWidth(320);
    label->setBuddy(m_reason);
    layout->addWidget(m_reason);
    layout->addWidget(
        new QLabel("The study record keeps it with your user name and the time.", this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Typing can start at once, as the field has the focus when the dialog opens.
    m_reason->setFocus();
}

QString CReasonDlg::Reason() const {
    // A reason of blanks alone comes back empty, the same as none.
    return m_reason->text().trimmed();
}
