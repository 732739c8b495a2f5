// The dialogs the frame runs: Animal, Date & Time, Device ID, Menu, Monitor and Timer Mode.
#include "data/tenvra_doc.h"
#include "device/usb_device.h"
#include "frame/main_frame.h"
#include "platform/timers.h"

bool CMainFrame::RunAnimalDialog() {
    return false;
}

void CMainFrame::TakeAnimalDialogFields() {}

void CMainFrame::FillAnimalDialog() {}

void CMainFrame::CloseLinkDialogs() {}

void CMainFrame::ShowDeviceClock() {}

void CMainFrame::OnClockTick() {}

void CMainFrame::SetDeviceClock() {}

int CMainFrame::RunDeviceIdDialog(const std::vector<int>& ids) {
    return ids.front();
}

bool CMainFrame::RunMenuDialog(MenuSettings&, std::int16_t&) {
    return false;
}

bool CMainFrame::RunMonitorDialog() {
    return false;
}

bool CMainFrame::RunTimerDialog(TimerList&) {
    return false;
}
