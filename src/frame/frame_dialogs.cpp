// The dialogs the frame runs: Animal and Date & Time (one instance each, closable from
// outside when the link is lost), Device ID, Menu, Monitor and Timer Mode.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "data/tenvra_doc.h"
#include "device/usb_device.h"
#include "frame/main_frame.h"
#include "platform/debug_log.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "platform/wall_clock.h"
#include "settings/animal_dlg.h"
#include "settings/date_time_dlg.h"
#include "settings/dev_id_dlg.h"
#include "settings/menu_dlg.h"
#include "timer/timer_mode_dlg.h"

// ---- Animal --------------------------------------------------------------------------------

bool CMainFrame::RunAnimalDialog() {
    // Copies started without a monitor number share one section: show what it holds now.
    TakeAnimalFromProfile();
    CDebugLog::Write('N', 'P', "Animal dialog open");
    return m_pAnimalDlg->RunModal(m_doc.DeviceVersion(), m_doc.m_devId) == IDOK;
}

void CMainFrame::TakeAnimalFromProfile() {
    if (m_doc.Pref().RefreshAnimalSetting()) {
        ShowAnimalNumber();
    }
}

void CMainFrame::TakeAnimalDialogFields() {
    CPreference& pref = m_doc.Pref();
    pref.SetIdNo(m_pAnimalDlg->m_idNo);
    pref.SetStudyNo(m_pAnimalDlg->m_studyNo);
    pref.SetWeight(m_pAnimalDlg->m_weight);
    pref.SetSexAge(m_pAnimalDlg->m_sexAge);
    pref.SetComment(m_pAnimalDlg->m_comment);
    pref.SetDataFolder(m_pAnimalDlg->m_folder);
}

CMainFrame::AnimalPacketBytes CMainFrame::TakeAnimalDialogPacket() {
    TakeAnimalDialogFields();
    m_doc.BuildAnimalPacket();
    AnimalPacketBytes packet;
    std::copy(m_doc.m_animalPacket, m_doc.m_animalPacket + PACKET_SIZE, packet.bytes);
    return packet;
}

void CMainFrame::FillAnimalDialog() {
    m_pAnimalDlg->UpdateFromStore();
}

void CMainFrame::CloseLinkDialogs() {
    if (m_pAnimalDlg != nullptr) {
        m_pAnimalDlg->CloseFromOutside(IDCANCEL);
    }
    if (m_pClockDlg != nullptr) {
        m_pClockDlg->CloseFromOutside(IDCANCEL);
    }
}

// ---- Date & Time ---------------------------------------------------------------------------

void CMainFrame::ShowDeviceClock(std::function<void()> then) {
    // A second request while the clock is shown, or about to be (from outside), would end
    // its refresh and let live data in under it.
    if (m_pDevice == nullptr || m_pTimers->IsTimerSet(TIMER_CLOCK)) {
        if (then) {
            then();
        }
        return;
    }
    m_pTimers->SetTimer(TIMER_CLOCK, 1000);
    if (m_pClockDlg == nullptr) {
        m_pClockDlg = std::make_unique<CDateTimeDlg>(
            m_prompt, *m_ctx.clock, [this] { SetDeviceClock(); }, this);
    }
    ReadClockIntoDialog([this, then = std::move(then)] {
        // The link went while the clock was read: nothing to show it for.
        if (m_pDevice != nullptr) {
            m_bLinkReady = false;
            m_pClockDlg->RunModal();
            m_bLinkReady = true;
            SendDeviceCommand(CR_RESTARTVIEW);
            m_doc.ClearLive();
        }
        m_pTimers->KillTimer(TIMER_CLOCK);
        if (then) {
            then();
        }
    });
}

void CMainFrame::OnClockTick() {
    // A read the monitor has not answered yet is not asked again.
    if (m_pClockDlg == nullptr || m_pDevice == nullptr || m_bClockReading) {
        return;
    }
    ReadClockIntoDialog();
}

// One read of the monitor's clock for the Date & Time dialog.
struct CClockReading {
    bool setFirst = false; // the set of "Set NX-7B clock to PC clock" goes before the read
    std::uint8_t setBytes[DEVICE_CLOCK_SIZE] = {};
    DeviceClock clock;
    bool read = false;
    bool invalid = false;
};

void CMainFrame::ReadClockIntoDialog(std::function<void()> then) {
    AskClockReading(std::make_shared<CClockReading>(), std::move(then));
}

void CMainFrame::AskClockReading(std::shared_ptr<CClockReading> reading,
                                 std::function<void()> then) {
    m_bClockReading = true;
    Ask(
        [reading](CUsbDevice& device) {
            if (reading->setFirst) {
                device.setTime(reading->setBytes);
            }
            reading->read = device.getTime(reading->clock, &reading->invalid);
        },
        [this, reading, then = std::move(then)] {
            m_bClockReading = false;
            // A read that fails leaves the dialog's last reading; a record without a valid
            // date is shown as such, never as a date of its own making.
            if (m_pClockDlg != nullptr) {
                if (reading->read) {
                    m_pClockDlg->SetDeviceTime(reading->clock);
                } else if (reading->invalid) {
                    m_pClockDlg->SetDeviceTimeUnreadable();
                }
            }
            if (then) {
                then();
            }
        });
}

void CMainFrame::SetDeviceClock() {
    if (m_pDevice == nullptr) {
        return;
    }
    const CLocalTime now = m_ctx.clock->LocalNow();
    DeviceClock clock;
    clock.year = now.year;
    clock.month = now.month;
    clock.day = now.day;
    clock.hour = now.hour;
    clock.minute = now.minute;
    clock.second = now.second;
    clock.dayOfWeek = now.dayOfWeek;
    auto reading = std::make_shared<CClockReading>();
    reading->setFirst = true;
    EncodeClockSet(clock, reading->setBytes);
    AskClockReading(reading, {});
}

// ---- Device ID, Menu, Monitor, Timer Mode --------------------------------------------------

int CMainFrame::RunDeviceIdDialog(const std::vector<int>& ids) {
    // The monitors offered, in list order (those other copies hold are left out).
    std::int16_t list[DEVID_LIST_SIZE];
    const std::size_t n = std::min(ids.size(), DEVID_LIST_SIZE);
    for (std::size_t i = 0; i < n; ++i) {
        list[i] = static_cast<std::int16_t>(ids[i]);
    }
    CDevIdDlg dialog(m_prompt, this);
    dialog.SetDeviceList(list, n);
    if (dialog.RunModal() == IDOK) {
        return dialog.GetSelection();
    }
    return ids.front();
}

bool CMainFrame::RunMenuDialog(MenuSettings& settings, std::int16_t& setPoint) {
    CMenuDlg dialog(m_prompt, m_doc.m_menu, DecodeStatusRecord(m_doc.m_heaterStatus), m_doc.m_devId,
                    this);
    if (dialog.RunModal() != IDOK) {
        return false;
    }
    settings = dialog.GetResultSettings();
    setPoint = dialog.GetSetPoint();
    return true;
}

bool CMainFrame::RunMonitorDialog() {
    return m_doc.RunMonitorDialog(this) != 0;
}

bool CMainFrame::RunTimerDialog(TimerList& values) {
    CTimerModeDlg dialog(m_prompt, m_doc.Timer(), this);
    if (dialog.RunModal() != IDOK) {
        return false;
    }
    values = dialog.GetTimerValues();
    return true;
}
