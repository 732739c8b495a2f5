#pragma once
// The scripted tour (--tour DIR): a session without a person on the simulated monitor. It
// waits for the connection, answers every dialog with its default button, takes one
// measurement from S/S to the result, waits for the data file in DIR/data, opens the About
// box, the Monitor settings and the Timer Mode dialog, photographs the Statistics window and
// a review window of the data file, the main window in the
// live and the result layouts and each dialog it passes, and quits with
// status 0. A step that does not happen within its bound ends the program with a message
// naming the step and status 1.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class CMainFrame;
class CTenvraApp;
class QWidget;

class CTour {
public:
    // Start before the application's start-up: boxes shown during it are answered too.
    CTour(CTenvraApp& app, const QString& dir);
    void Start();

    const QStringList& Screenshots() const { return m_shots; }
    const QString& DataFile() const { return m_dataFile; }

private:
    struct CStep {
        const char* name;
        int boundSeconds;
        std::function<bool()> done; // polled until true
        std::function<void()> then; // run once when done
    };

    CMainFrame& Frame() const;
    // The review window of the tour's data file, once open.
    QWidget* ReviewWindow() const;
    void Poll();
    void AnswerModal(QWidget* modal);
    // Posts a menu command that opens a dialog; the next step waits for a new dialog, which
    // is photographed and closed with Cancel.
    void OpenDialog(unsigned command);
    void Shoot(QWidget* widget, const QString& name);
    void Fail(const QString& why);
    void Finish();
    QStringList DataFiles() const;
    QString FindDataFile() const;

    CTenvraApp& m_app;
    QString m_dir;
    QTimer m_poll;
    std::vector<CStep> m_steps;
    std::size_t m_nStep = 0;
    QElapsedTimer m_stepClock;
    QElapsedTimer m_waitClock; // for the steps that let some time pass
    QElapsedTimer m_modalClock; // since the open dialog was first seen
    QPointer<QWidget> m_pCurrentModal; // the dialog open at the last poll
    bool m_bModalShot = false;         // its picture taken, so it is being answered
    bool m_bAboutSeen = false;
    int m_nModalsSeen = 0;   // dialogs answered so far
    int m_nModalsBefore = 0; // when the last OpenDialog posted its command
    QStringList m_shots;
    QString m_dataFile;
    QStringList m_earlierFiles;
    bool m_bFinished = false;
};
