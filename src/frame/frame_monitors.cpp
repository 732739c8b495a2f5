// "Open Another Monitor...": the attached monitors that no copy of the program holds, and a
// new copy bound to the one the user chooses, so that a lab never needs the command line.
#include <algorithm>
#include <cstdio>

#include "data/tenvra_doc.h"
#include "device/device_discovery.h"
#include "device/usb_backend.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "platform/debug_log.h"
#include "platform/monitor_lock.h"
#include "platform/prompt.h"
#include "settings/open_monitor_dlg.h"

std::vector<int> CMainFrame::FreeMonitors() const {
    std::vector<int> found;
    for (const CUsbDeviceInfo& info : m_ctx.backend->Enumerate()) {
        const int number = DeviceNumberFromPath(info.path);
        if (number >= 0) {
            found.push_back(number);
        }
    }
    const int own = m_pDevice != nullptr || m_ctx.boundDevId >= 0 ? m_doc.m_devId : -1;
    std::vector<int> free;
    for (int number = 0; number < MONITOR_LOCK_NUMBERS; ++number) {
        // A number two monitors share could not be opened as one of them.
        if (std::count(found.begin(), found.end(), number) != 1 || number == own) {
            continue;
        }
        // Monitor 1 is held too while a copy without a number keeps its settings section.
        if (m_ctx.locks == nullptr || m_ctx.locks->IsFree(number)) {
            free.push_back(number);
        }
    }
    return free;
}

void CMainFrame::OnOpenAnotherMonitor() {
    COpenMonitorDlg dialog(m_prompt, FreeMonitors(), this);
    if (dialog.RunModal() != IDOK || dialog.GetSelection() < 0) {
        return;
    }
    const int devIndex = dialog.GetSelection();
    const bool started = m_ctx.app->StartMonitorCopy(devIndex);
    CDebugLog::Write('N', 'P', "Open another monitor:%d started:%d", devIndex + 1, started ? 1 : 0);
    if (!started) {
        char text[128];
        std::snprintf(text, sizeof text, kMonitorCopyFailedFormat, devIndex + 1);
        m_prompt.MessageBox(text, kProgramCaption, MB_OK | MB_ICONEXCLAMATION);
    }
}
