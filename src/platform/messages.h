#pragma once
// Private window messages: a target that can be posted to from any thread (delivery keeps
// posting order) and sent to on the user-interface thread, and per-class handler tables.
#include <cstddef>
#include <memory>

#include "platform/types.h"

class QEvent;

class IMsgTarget {
public:
    virtual ~IMsgTarget() = default;
    // Safe from any thread. False when the message could not be queued.
    virtual bool PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // Runs the handler before returning; user-interface thread only.
    virtual LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// One row of a class's message table.
template <class T> struct CMsgEntry {
    UINT msg;
    LRESULT (T::*handler)(WPARAM, LPARAM);
};

// Looks msg up in a table; false (and result untouched) when the table has no row for it.
template <class T, std::size_t N>
bool DispatchMsg(T* self, const CMsgEntry<T> (&table)[N], UINT msg, WPARAM wParam, LPARAM lParam,
                 LRESULT& result) {
    for (const CMsgEntry<T>& row : table) {
        if (row.msg == msg) {
            result = (self->*row.handler)(wParam, lParam);
            return true;
        }
    }
    return false;
}

// The message an event of a CMsgWindow carries, 0 for any other event (for diagnostics).
UINT MessageOfEvent(const QEvent* event);

// A message target on the Qt event loop of the thread that creates it (the user-interface
// thread). Derived classes answer OnMessage, normally through DispatchMsg and their table.
class CMsgWindow : public IMsgTarget {
public:
    CMsgWindow();
    ~CMsgWindow() override;
    CMsgWindow(const CMsgWindow&) = delete;
    CMsgWindow& operator=(const CMsgWindow&) = delete;

    bool PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    // Returns the handler's result; 0 for a message the class does not handle.
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

private:
    class CReceiver;
    std::unique_ptr<CReceiver> m_receiver;
};
