#pragma once
// Helpers for tests of dialogs: a prompt that runs dialogs for real (exec, so modality and
// outside closing are what the user gets) while the choosers answer from the script, a way
// to act on the dialog once it is shown, and control lookup by id.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

#include "platform/prompt.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class CExecPrompt : public CScriptedPrompt {
public:
    int RunModal(QDialog& dialog) override {
        ++m_nRuns;
        return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    }
    int Runs() const { return m_nRuns; }

private:
    int m_nRuns = 0;
};

// Calls act with the modal dialog once one is shown; a single-shot timer queued before
// exec() would find nothing yet, so this polls. Whatever act leaves open is rejected, so a
// failing test ends instead of hanging.
inline void WhenModal(std::function<void(QDialog&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        act(*dialog);
        if (dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
            dialog->reject();
        }
    });
    timer->start();
}

// The control with the given id (its object name); a test failure when there is none.
template <class T> T* Ctl(const QWidget& parent, int id) {
    T* control = parent.findChild<T*>(QString::number(id));
    if (!control) {
        ADD_FAILURE() << "no control " << id;
        throw std::runtime_error("missing control");
    }
    return control;
}

// Types text key by key as a keyboard would deliver it, one character per key (a character
// beyond 16 bits arrives as one key with its two halves), also outside Latin-1.
inline void Type(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(widget, &release);
        i += n - 1;
    }
}
