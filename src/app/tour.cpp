/*
 * Drives the application from a timer through a list of steps, each a condition to wait for and an
 * action that sets up the next one. A poll deals with an open modal dialog first and looks at the
 * current step when there is none, so steps stand still while a dialog is up. Dialogs are counted
 * as they appear, and the steps that open one compare that count with its value before the
 * command. The run ends through Finish or Fail, which stop the timer and set the exit status.
 */
#include "app/tour.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "app/tenvra_app.h"
#include "data/tenvra_doc.h"
#include "device/control_records.h"
#include "frame/main_frame.h"
#include "views/statistics_window.h"
#include "platform/ids.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kLiveSeconds = 4;      // of sweep before the live picture
constexpr int kRecordingSeconds = 3; // of recording before its picture
constexpr int kSettleMs = 800;       // for the result pane to finish drawing
constexpr int kModalSettleMs = 800;  // a dialog shown before it is answered
// Counted on top of kModalSettleMs: a dialog still open more than 10800 ms after it was first seen
// fails the tour.
constexpr int kModalBoundMs = 10000; // for a dialog to close once answered

// Replaces character for character, so "About Tenvra7BU" becomes "about-tenvra7bu".
QString FileSafe(QString text) {
    for (QChar& c : text) {
        if (!c.isLetterOrNumber()) {
            c = '-';
        }
    }
    return text.toLower();
}

} // namespace

CTour::CTour(CTenvraApp& app, const QString& dir) : m_app(app), m_dir(dir) {
    // The frame exists from the first step on; the tour starts before it, so that boxes of
    // the start-up are answered too.
    auto elapsed = [this](int ms) { return m_waitClock.isValid() && m_waitClock.elapsed() >= ms; };
    // A step that tests elapsed() must follow one whose action calls this; otherwise it would
    // measure from an older start and could pass at once.
    auto restartWait = [this] { m_waitClock.start(); };
    m_steps = {
        {"the main window shown", 30, [this] { return m_app.Frame() && m_app.Frame()->isVisible(); }, {}},
        {"the connection to the simulated monitor", 60,
         [this] { return Frame().IsConnected() && Frame().DevState() == DEV_STATE_VIEW; },
         restartWait},
        {"the live sweep", 30, [elapsed] { return elapsed(kLiveSeconds * 1000); },
         [this] {
             Shoot(&Frame(), "live");
             Frame().PostMessage(WM_COMMAND, ID_DEV_START, 0);
         }},
        {"the measurement's start after S/S", 30,
         [this] {
             // The press state may be over between two polls, so the recording state counts as a
             // start too.
             return Frame().DevState() == DEV_STATE_PRESS || Frame().DevState() == DEV_STATE_RECORD;
         },
         {}},
        {"the recording", 60, [this] { return Frame().DevState() == DEV_STATE_RECORD; },
         restartWait},
        {"the recording's sweep", 60,
         [this, elapsed] {
             // A recording that ends before its three seconds are up also completes the step, so
             // the tour goes on to the result.
             return elapsed(kRecordingSeconds * 1000) || Frame().DevState() != DEV_STATE_RECORD;
         },
         [this] { Shoot(&Frame(), "recording"); }},
        {"the result layout", 120, [this] { return Frame().Layout() == LAYOUT_RESULT; },
         restartWait},
        {"the result pane drawn", 10, [elapsed] { return elapsed(kSettleMs); },
         [this] { Shoot(&Frame(), "result"); }},
        {"the data file in the tour's data folder", 30,
         [this] { return !(m_dataFile = FindDataFile()).isEmpty(); },
         [this, restartWait] {
             // The clock restarts after both windows have been asked for, so the settling time
             // covers the two of them.
             Frame().RunCommand(ID_VIEW_STATISTICS);
             Frame().OpenDataFile(m_dataFile.toStdString());
             restartWait();
         }},
        {"the Statistics and review windows", 10,
         [this, elapsed] { return elapsed(kSettleMs) && ReviewWindow() != nullptr; },
         [this] {
             Shoot(Frame().StatisticsWindow(), "statistics");
             Shoot(ReviewWindow(), "review");
             Frame().PostMessage(WM_COMMAND, ID_APP_ABOUT, 0);
         }},
        {"the About box", 30, [this] { return m_bAboutSeen; },
         [this] { OpenDialog(ID_SETTING_MONITOR); }},
        {"the Monitor settings", 30, [this] { return m_nModalsSeen > m_nModalsBefore; },
         [this] { OpenDialog(ID_SETTING_TIMER); }},
        {"the Timer Mode dialog", 30, [this] { return m_nModalsSeen > m_nModalsBefore; }, {}},
    };
    QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
}

// Finds the window by its object name; null until one exists, which the step waiting for it relies
// on.
QWidget* CTour::ReviewWindow() const {
    const auto reviews = Frame().findChildren<QWidget*>("review");
    return reviews.isEmpty() ? nullptr : reviews.front();
}

// Must not be called before the first step has seen the frame. That step and Fail ask m_app
// themselves because the frame may still be null there.
CMainFrame& CTour::Frame() const {
    return *m_app.Frame();
}

void CTour::Start() {
    // Listed before the first poll, so that FindDataFile can tell this tour's files from those
    // already there.
    m_earlierFiles = DataFiles();
    m_stepClock.start();
    m_poll.start(kPollMs);
}

void CTour::Poll() {
    if (m_bFinished) {
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        AnswerModal(modal);
        return;
    }
    // A poll without a dialog forgets the last one, so the same widget shown again counts as new.
    m_pCurrentModal = nullptr;
    if (m_nStep == m_steps.size()) {
        Finish();
        return;
    }
    CStep& step = m_steps[m_nStep];
    // The condition is tested before the time limit: a step that came true while a dialog held up
    // the polls still passes, however late.
    if (step.done()) {
        // Advanced before the action runs, so that a poll from an event loop inside the action
        // does not run the same step twice.
        ++m_nStep;
        m_stepClock.restart();
        if (step.then) {
            step.then();
        }
        return;
    }
    if (m_stepClock.elapsed() > step.boundSeconds * 1000LL) {
        Fail(QString("%1 did not happen within %2 s").arg(step.name).arg(step.boundSeconds));
    }
}

// Works over several polls: the first sight counts the dialog and starts its clock, polls up to
// 800 ms do nothing, and the next one takes the picture and answers. If the dialog stays open,
// later polls answer again until the limit. A dialog that becomes active again after another
// covered it is counted anew.
void CTour::AnswerModal(QWidget* modal) {
    if (modal != m_pCurrentModal) {
        m_pCurrentModal = modal;
        m_bModalShot = false;
        ++m_nModalsSeen;
        m_modalClock.start();
        if (modal->windowTitle() == "About Tenvra7BU") {
            m_bAboutSeen = true;
        }
        return;
    }
    // A person reads a dialog before answering it; what the monitor sends meanwhile (the
    // animal record into the set-up Animal dialog) must be in it when it is answered.
    if (m_modalClock.elapsed() < kModalSettleMs) {
        return;
    }
    if (!m_bModalShot) {
        m_bModalShot = true;
        Shoot(modal, "dialog-" + FileSafe(modal->windowTitle()));
    } else if (m_modalClock.elapsed() > kModalSettleMs + kModalBoundMs) {
        Fail(QString("the dialog \"%1\" did not close when answered with its default button")
                 .arg(modal->windowTitle()));
        return;
    }
    // A dialog the tour opened only to look at is closed unchanged.
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && m_nModalsBefore > 0 &&
                                                      m_nModalsSeen > m_nModalsBefore) {
        // m_nModalsBefore is 0 until OpenDialog is first used, so the dialogs of the start-up, the
        // measurement and the About box go on to the default button instead.
        dialog->reject();
        return;
    }
    // Answered as Enter would: the default button, else plain acceptance.
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->defaultButton()) {
        box->defaultButton()->click();
        return;
    }
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isEnabled()) {
            button->click();
            return;
        }
    }
    // Reached when no enabled default button was found. A modal widget that is not a QDialog gets
    // no answer here and runs into the time limit.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->accept();
    }
}

void CTour::OpenDialog(unsigned command) {
    // Noted before the command is posted, so the dialog it opens raises m_nModalsSeen above this
    // value.
    m_nModalsBefore = m_nModalsSeen;
    Frame().PostMessage(WM_COMMAND, command, 0);
}

// The number is one more than the pictures saved so far, padded to two digits: a first picture
// named "live" becomes "01-live.png". A failed save uses up no number.
void CTour::Shoot(QWidget* widget, const QString& name) {
    const QString file =
        QDir(m_dir).filePath(QString("%1-%2.png").arg(m_shots.size() + 1, 2, 10, QChar('0')).arg(name));
    if (!widget->grab().save(file)) {
        Fail("the screenshot " + file + " could not be written");
        return;
    }
    m_shots.append(file);
}

// Newest first, as QDir::Time sorts; FindDataFile therefore returns the latest of the new files.
QStringList CTour::DataFiles() const {
    return QDir(QDir(m_dir).filePath("data")).entryList(QDir::Files, QDir::Time);
}

QString CTour::FindDataFile() const {
    // Only a file this tour wrote counts, not one left by an earlier tour into the same folder.
    for (const QString& file : DataFiles()) {
        if (!m_earlierFiles.contains(file)) {
            return QDir(QDir(m_dir).filePath("data")).filePath(file);
        }
    }
    return {};
}

// The first failure decides the message; later calls, such as from a second Shoot in the same
// action, return at once. QApplication::exit comes back to the caller, so callers return by
// themselves.
void CTour::Fail(const QString& why) {
    if (m_bFinished) {
        return;
    }
    m_bFinished = true;
    m_poll.stop();
    CMainFrame* frame = m_app.Frame();
    if (frame == nullptr) {
        std::fprintf(stderr, "tenvra7bu: tour: %s\n", qPrintable(why));
        QApplication::exit(1);
        return;
    }
    std::fprintf(stderr, "tenvra7bu: tour: %s (caption \"%s\", state pane \"%s\", error pane \"%s\")\n",
                 qPrintable(why), qPrintable(frame->windowTitle()),
                 qPrintable(frame->PaneText(PANE_STATE).trimmed()),
                 qPrintable(frame->PaneText(PANE_ERROR).trimmed()));
    QApplication::exit(1);
}

void CTour::Finish() {
    // Set before the window closes, so that no further poll touches the frame.
    m_bFinished = true;
    m_poll.stop();
    std::printf("Tour finished.\nScreenshots:\n");
    for (const QString& shot : m_shots) {
        std::printf("  %s\n", qPrintable(shot));
    }
    std::printf("Data file:\n  %s\n", qPrintable(m_dataFile));
    std::fflush(stdout);
    Frame().close();
    QApplication::exit(0);
}
