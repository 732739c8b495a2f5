/*
 * Keeps a stack of nested program and test frames and turns it into stretches of program time. A
 * stretch starts when a program frame goes on an empty stack or on a test frame, and ends when
 * that frame is popped or test work covers it; program frames nested in it belong to the same
 * stretch. Push and Pop must pair up and run on one thread, since the state has no lock.
 */
#include "ui_block_meter.h"

#include <QEvent>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "platform/messages.h"

void CUiBlockMeter::Push(EKind kind, const std::function<std::string()>& what) {
    const bool wasInProgram = InProgram();
    if (!wasInProgram && kind == EKind::Program) {
        m_stretchWhat = what ? what() : std::string("program");
    }
    const Clock::time_point now = Clock::now();
    // The link is probed only for program frames, before the handler runs, so that Pop can compare
    // it with the state afterwards.
    m_stack.push_back({kind, kind == EKind::Program && LinkUp(), now});
    if (!wasInProgram && kind == EKind::Program) {
        m_stretchStart = now;
    } else if (wasInProgram && kind != EKind::Program) {
        EndStretch(now);
    }
}

void CUiBlockMeter::EndStretch(Clock::time_point now) {
    const double ms = Ms(now - m_stretchStart);
    if (ms > m_noteOverMs && m_over.size() < kMaxNotes) {
        m_over.push_back({ms, m_stretchWhat});
    }
    if (now - m_stretchStart > m_longestBlock) {
        m_longestBlock = now - m_stretchStart;
        m_longestWhat = m_stretchWhat;
    }
}

void CUiBlockMeter::Pop() {
    if (m_stack.empty()) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Copied, because a reference to the top frame would dangle after pop_back.
    const CFrame frame = m_stack.back();
    m_stack.pop_back();
    if (frame.kind == EKind::Program) {
        if (!InProgram()) {
            EndStretch(now);
        }
        if (frame.linkUp && !LinkUp()) {
            // Counted once, in the innermost stretch that took the link down.
            m_longestLoss = std::max(m_longestLoss, now - frame.start - frame.paused);
            ++m_losses;
            for (CFrame& outer : m_stack) {
                outer.linkUp = false;
            }
        }
    } else {
        // Test work is taken off the enclosing frames: a 500 ms handler with a 400 ms dialog in it
        // that takes the link down counts as a loss of 100 ms.
        for (CFrame& outer : m_stack) {
            outer.paused += now - frame.start;
        }
        if (InProgram()) {
            m_stretchStart = now;
            m_stretchWhat = "the rest of a handler after a modal dialog";
        }
    }
}

void CUiBlockMeter::Reset() {
    // Only the results are cleared. The frames in progress, the probe and the note limit stay, so
    // a reset inside a handler keeps Push and Pop paired.
    m_longestBlock = {};
    m_longestLoss = {};
    m_longestWhat.clear();
    m_over.clear();
    m_losses = 0;
}

bool CMeteredApplication::notify(QObject* receiver, QEvent* event) {
    // Only the user-interface thread's events; Qt's own threads are none of the program's.
    const bool ours = QThread::currentThread() == thread();
    // The name is taken before the event is delivered, while the receiver still exists; its
    // handler may delete it.
    CUiBlockMeter::CScope scope(ours ? &m_meter : nullptr, CUiBlockMeter::EKind::Program, [&] {
        if (const UINT msg = MessageOfEvent(event)) {
            char text[32];
            std::snprintf(text, sizeof text, "message 0x%X", msg);
            return std::string(text);
        }
        return std::string(receiver->metaObject()->className()) + " event " +
               std::to_string(static_cast<int>(event->type()));
    });
    return QApplication::notify(receiver, event);
}

CUiBlockMeter* CMeteredApplication::Find() {
    auto* app = dynamic_cast<CMeteredApplication*>(QCoreApplication::instance());
    return app != nullptr ? &app->Meter() : nullptr;
}
