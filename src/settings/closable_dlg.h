#pragma once
// A dialog kept for the whole run that its owner can close from outside (the monitor went
// away), and that refuses a second run while one is shown.
#include <QDialog>

class IPrompt;

class CClosableDlg : public QDialog {
public:
    // Ends a run in progress with code (IDOK or IDCANCEL); nothing when none is.
    void CloseFromOutside(int code);
    bool IsRunning() const { return m_bRunning; }

protected:
    CClosableDlg(IPrompt& prompt, QWidget* parent);
    // Runs the dialog through the prompt service: IDOK or IDCANCEL, or 0 at once, showing
    // nothing, while a run is in progress.
    int RunOnce();

    IPrompt& m_prompt;

private:
    bool m_bRunning = false;
};
