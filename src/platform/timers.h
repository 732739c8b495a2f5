#pragma once
// Frame timers keyed by fixed ids: setting an id again restarts it with the new period,
// and each expiry calls the owner's timer handler with the id.
#include <functional>
#include <map>
#include <memory>

#include "platform/types.h"

class ITimerService {
public:
    virtual ~ITimerService() = default;
    virtual void SetTimer(UINT id, unsigned periodMs) = 0;
    virtual void KillTimer(UINT id) = 0;
    virtual bool IsTimerSet(UINT id) const = 0;
};

using TimerHandler = std::function<void(UINT id)>;

// Qt timers on the user-interface thread.
class CFrameTimers : public ITimerService {
public:
    explicit CFrameTimers(TimerHandler onTimer);
    ~CFrameTimers() override;
    void SetTimer(UINT id, unsigned periodMs) override;
    void KillTimer(UINT id) override;
    bool IsTimerSet(UINT id) const override;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};

// Timers that expire only when a test says so.
class CManualTimers : public ITimerService {
public:
    explicit CManualTimers(TimerHandler onTimer = {});
    void SetHandler(TimerHandler onTimer);
    void SetTimer(UINT id, unsigned periodMs) override;
    void KillTimer(UINT id) override;
    bool IsTimerSet(UINT id) const override;
    unsigned Period(UINT id) const; // 0 when not set
    // Calls the handler as an expiry would; false (and no call) when id is not set.
    bool Fire(UINT id);

private:
    TimerHandler m_onTimer;
    std::map<UINT, unsigned> m_periods;
};
