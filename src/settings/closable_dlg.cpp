/*
 * Guards a modal run with m_bRunning: RunOnce holds it set around the prompt call, and
 * CloseFromOutside clears it before done() ends the dialog.
 */
#include "settings/closable_dlg.h"

#include "platform/prompt.h"

CClosableDlg::CClosableDlg(IPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_prompt(prompt) {}

int CClosableDlg::RunOnce() {
    if (m_bRunning) {
        return 0;
    }
    m_bRunning = true;
    int result = m_prompt.RunModal(*this);
    m_bRunning = false;
    return result;
}

void CClosableDlg::CloseFromOutside(int code) {
    if (!m_bRunning) {
        return;
    }
    m_bRunning = false;
    done(code == IDOK ? QDialog::Accepted : QDialog::Rejected);
}
