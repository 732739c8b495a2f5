/*
 * Provides repeating timers by id, either driven by Qt's event loop or fired by hand. CFrameTimers
 * keeps a QTimer per id and reuses it; CManualTimers keeps just the periods and calls the handler
 * when Fire is called. In both, a timer stays set after it expires until KillTimer.
 */
#include "platform/timers.h"

#include <QTimer>

class CFrameTimers::CImpl {
public:
    explicit CImpl(TimerHandler onTimer) : m_onTimer(std::move(onTimer)) {}
    TimerHandler m_onTimer;
    // Declared after the handler, so the timers are destroyed before the function they call.
    std::map<UINT, std::unique_ptr<QTimer>> m_timers;
};

CFrameTimers::CFrameTimers(TimerHandler onTimer)
    : m_impl(std::make_unique<CImpl>(std::move(onTimer))) {}

// Defined here because unique_ptr needs the complete CImpl to delete it.
CFrameTimers::~CFrameTimers() = default;

void CFrameTimers::SetTimer(UINT id, unsigned periodMs) {
    auto& slot = m_impl->m_timers[id];
    // Connected only when the id is new. Connecting on each call would make one expiry run the
    // handler several times.
    if (!slot) {
        slot = std::make_unique<QTimer>();
        CImpl* impl = m_impl.get();
        QObject::connect(slot.get(), &QTimer::timeout, [impl, id] {
            if (impl->m_onTimer) {
                impl->m_onTimer(id);
            }
        });
    }
    slot->start(static_cast<int>(periodMs));
}

void CFrameTimers::KillTimer(UINT id) {
    auto it = m_impl->m_timers.find(id);
    if (it != m_impl->m_timers.end()) {
        // Stopped but kept in the map: a handler may kill its own timer, and destroying a QTimer
        // while it emits timeout would be unsafe.
        it->second->stop();
    }
}

bool CFrameTimers::IsTimerSet(UINT id) const {
    auto it = m_impl->m_timers.find(id);
    return it != m_impl->m_timers.end() && it->second->isActive();
}

CManualTimers::CManualTimers(TimerHandler onTimer) : m_onTimer(std::move(onTimer)) {}

void CManualTimers::SetHandler(TimerHandler onTimer) {
    m_onTimer = std::move(onTimer);
}

void CManualTimers::SetTimer(UINT id, unsigned periodMs) {
    m_periods[id] = periodMs;
}

void CManualTimers::KillTimer(UINT id) {
    m_periods.erase(id);
}

bool CManualTimers::IsTimerSet(UINT id) const {
    return m_periods.count(id) != 0;
}

unsigned CManualTimers::Period(UINT id) const {
    auto it = m_periods.find(id);
    return it == m_periods.end() ? 0 : it->second;
}

bool CManualTimers::Fire(UINT id) {
    if (!IsTimerSet(id)) {
        return false;
    }
    // The id remains set after the call unless the handler kills it, as with a repeating QTimer.
    if (m_onTimer) {
        m_onTimer(id);
    }
    return true;
}
