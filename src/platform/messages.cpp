/*
 * Carries window messages over the Qt event loop. PostMessage wraps the three values in an event
 * for the window's receiver, whose event() later unwraps it on the receiver's thread and calls
 * OnMessage. SendMessage skips the queue and calls OnMessage directly on the caller's thread, so
 * it can overtake messages already posted.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

const QEvent::Type kMsgEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class CMsgEvent : public QEvent {
public:
    CMsgEvent(UINT msg, WPARAM wParam, LPARAM lParam)
        : QEvent(kMsgEventType), m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}
    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

} // namespace

UINT MessageOfEvent(const QEvent* event) {
    if (event == nullptr || event->type() != kMsgEventType) {
        return 0;
    }
    return static_cast<const CMsgEvent*>(event)->m_msg;
}

class CMsgWindow::CReceiver : public QObject {
public:
    explicit CReceiver(CMsgWindow* owner) : m_owner(owner) {}

    bool event(QEvent* e) override {
        if (e->type() == kMsgEventType) {
            auto* m = static_cast<CMsgEvent*>(e);
            // The result is dropped: whoever posted the message has long since returned from
            // PostMessage with true, so only SendMessage can hand a result back.
            m_owner->OnMessage(m->m_msg, m->m_wParam, m->m_lParam);
            return true;
        }
        return QObject::event(e);
    }

private:
    CMsgWindow* m_owner;
};

CMsgWindow::CMsgWindow() : m_receiver(std::make_unique<CReceiver>(this)) {}

CMsgWindow::~CMsgWindow() = default; // deleting the receiver drops its queued messages

bool CMsgWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // postEvent is thread-safe and keeps the order of events posted to one receiver.
    QCoreApplication::postEvent(m_receiver.get(), new CMsgEvent(msg, wParam, lParam));
    return true;
}

LRESULT CMsgWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return OnMessage(msg, wParam, lParam);
}
