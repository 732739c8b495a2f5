// The window's requests to the monitor: made on the request thread, their outcomes handled
// here when they come back, a wait the user is told about, and the pauses of an operation.
#include <memory>

#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "platform/timers.h"

void CMainFrame::Ask(CRequestThread::Work work, CRequestThread::Done done) {
    m_requests.Ask(std::move(work), std::move(done));
    WatchMonitorWait();
}

void CMainFrame::AskState(std::function<void(int)> done) {
    auto state = std::make_shared<int>(DEV_STATE_UNREAD);
    Ask([state](CUsbDevice& device) { *state = device.getState(); },
        [state, done = std::move(done)] { done(*state); });
}

void CMainFrame::SendDeviceCommand(int code) {
    if (m_pDevice != nullptr) {
        Ask([code](CUsbDevice& device) { device.sendCMD(code); });
    }
}

LRESULT CMainFrame::OnRequestDone(WPARAM, LPARAM) {
    if (!m_bDestroyed) {
        m_requests.OnDone();
    }
    WatchMonitorWait();
    UpdateCommandUI();
    return 0;
}

void CMainFrame::WatchMonitorWait() {
    const std::uint64_t underWay = m_requests.UnderWay();
    if (underWay == m_nWaitRequest && underWay != 0) {
        return;
    }
    // The request watched has been answered (or the link went): the pane says again what it
    // said before, unless something else has been said there meanwhile.
    if (m_bWaitShown) {
        m_bWaitShown = false;
        if (PaneText(PANE_MESSAGE) == QString::fromUtf8(kWaitingForMonitor)) {
            SetPaneText(PANE_MESSAGE, m_waitCovered);
        }
    }
    m_nWaitRequest = underWay;
    if (underWay == 0) {
        m_pTimers->KillTimer(TIMER_MONITOR_WAIT);
    } else {
        m_pTimers->SetTimer(TIMER_MONITOR_WAIT, TIMER_MONITOR_WAIT_MS);
    }
}

void CMainFrame::OnMonitorWaitTimer() {
    m_pTimers->KillTimer(TIMER_MONITOR_WAIT);
    if (m_nWaitRequest == 0 || m_requests.UnderWay() != m_nWaitRequest || m_bWaitShown) {
        return;
    }
    m_bWaitShown = true;
    m_waitCovered = PaneText(PANE_MESSAGE);
    SetPaneText(PANE_MESSAGE, QString::fromUtf8(kWaitingForMonitor));
}

void CMainFrame::PauseRequests(UINT timerId, unsigned ms, std::function<void()> then) {
    m_requests.Hold();
    m_pauses[timerId] = std::move(then);
    m_pTimers->SetTimer(timerId, ms);
}

bool CMainFrame::OnPauseTimer(UINT timerId) {
    auto it = m_pauses.find(timerId);
    if (it == m_pauses.end()) {
        return false;
    }
    m_pTimers->KillTimer(timerId);
    std::function<void()> then = std::move(it->second);
    m_pauses.erase(it);
    // What follows the pause is the rest of its operation: its requests go first.
    m_requests.Continue(then);
    m_requests.Release();
    WatchMonitorWait();
    return true;
}
