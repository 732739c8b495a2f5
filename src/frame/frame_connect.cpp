// The connection cycle: open the chosen monitor, check that it answers, set it up, and tear
// the link down again when it breaks.
#include <QLabel>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>

#include "data/tenvra_doc.h"
#include "device/usb_access_text.h"
#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "platform/debug_log.h"
#include "platform/monitor_lock.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "platform/window_property.h"

namespace {

constexpr int kHandshakeLimit = 5; // the sixth unanswered version request gives up
constexpr int kEnterViewTries = 20;

} // namespace

LRESULT CMainFrame::OnStartConnect(WPARAM, LPARAM) {
    m_doc.SetVersionRead(0);
    m_pTimers->SetTimer(TIMER_CONNECT, 1000);
    m_nTimerId = TIMER_CONNECT;
    return 0;
}

LRESULT CMainFrame::OnEnumDevice(WPARAM, LPARAM) {
    m_pDiscovery->OnEnumDevice();
    return 0;
}

LRESULT CMainFrame::OnDeviceChange(WPARAM wParam, LPARAM lParam) {
    m_pDiscovery->OnDeviceChange(wParam, lParam);
    return 0;
}

LRESULT CMainFrame::OnDevIdMenu(WPARAM, LPARAM) {
    m_prompt.MessageBox(kIdMenuText, kProgramCaption, MB_OK);
    ReleaseReader();
    return 0;
}

LRESULT CMainFrame::OnDevVersion(WPARAM wParam, LPARAM) {
    const char* text = reinterpret_cast<const char*>(wParam);
    if (text == nullptr) {
        return 0;
    }
    // The text lives in the reader's buffer: take it before the reader is released.
    const std::string version(text);
    m_doc.SetVersionRead(1);
    m_ctx.app->SetMonitorVersionText(version);
    m_doc.SetDeviceVersion(version);
    ReleaseReader();
    CDebugLog::Write('N', 'P', "Read dev_ver:%s", version.c_str());
    return 0;
}

LRESULT CMainFrame::OnUpdateCaption(WPARAM, LPARAM) {
    QString caption = m_pDevice != nullptr ? kCaptionConnected : kCaptionNotConnected;
    caption += QString::asprintf(kCaptionDeviceFormat, m_doc.m_devId + 1);
    caption += QString::fromStdString(m_ctx.captionSuffix);
    setWindowTitle(caption);
    return 0;
}

void CMainFrame::UpdateCaption() {
    PostMessage(WM_UPDATE_CAPTION, 0, 0);
}

// ---- opening -----------------------------------------------------------------------------

int CMainFrame::OpenDevice() {
    if (m_pDevice != nullptr) {
        return 0;
    }
    m_bStateArmed = false;
    if (!TakeMonitorLock()) {
        return 1;
    }
    auto device = std::make_unique<CUsbDevice>(*m_ctx.backend);
    if (!device->openDevice(static_cast<std::uint16_t>(USB_PRODUCT_BASE + m_doc.m_devId))) {
        LetGoOfMonitor();
        // A refusal for want of permission is told once, not once a second, so the user
        // learns what to fix; the search goes on.
        if (device->lastOpenError() == EUsbOpenError::AccessDenied) {
            if (!m_bAccessDeniedShown) {
                m_bAccessDeniedShown = true;
                const std::string text = UsbAccessDeniedText();
                ShowErrorText(text);
                CDebugLog::Write('N', 'P', "Open refused: %s", text.c_str());
            }
        } else if (m_bAccessDeniedShown) {
            m_bAccessDeniedShown = false;
            ShowError(ERR_NONE);
        }
        return 1;
    }
    if (m_bAccessDeniedShown) {
        m_bAccessDeniedShown = false;
        ShowError(ERR_NONE);
    }
    m_pDevice = std::move(device);
    ++m_nLinkGeneration;
    m_doc.m_prevDevId = m_doc.m_devId;
    if (!SetWindowProperty((m_doc.m_devId + 256) & 0xFFF)) {
        char text[64];
        std::snprintf(text, sizeof text, kSetPropFormat, errno);
        m_prompt.MessageBox(text, kProgramCaption, MB_OK);
    }
    return 0;
}

bool CMainFrame::TakeMonitorLock() {
    if (m_ctx.locks == nullptr) {
        return true;
    }
    const int devId = m_doc.m_devId;
    switch (m_ctx.locks->Acquire(EMonitorLock::Link, devId)) {
    case ELockResult::Taken:
        m_nLockedDevId = devId;
        if (m_nInUseShown != -1) {
            m_nInUseShown = -1;
            ShowError(ERR_NONE);
            if (PaneText(PANE_MESSAGE) == m_inUseText) {
                ShowStatusMessage(kIdleMessage);
            }
        }
        return true;
    case ELockResult::HeldElsewhere:
        // Told once per monitor, not once a second; the search goes on quietly and takes
        // the monitor as soon as the other copy lets go of it.
        if (m_nInUseShown != devId) {
            m_nInUseShown = devId;
            // The error pane is narrow: it names the monitor, the message pane and the log
            // say the whole of it.
            char text[128];
            std::snprintf(text, sizeof text, kMonitorInUsePaneFormat, devId + 1);
            ShowErrorText(text);
            std::snprintf(text, sizeof text, kMonitorInUseFormat, devId + 1);
            m_inUseText = text;
            m_panes[PANE_ERROR]->setToolTip(m_inUseText);
            ShowStatusMessage(text);
            CDebugLog::Write('N', 'P', "%s", text);
        }
        return false;
    case ELockResult::NoLockFile:
        break;
    }
    // Without a lock file nothing can tell the copies apart; the monitor is still used, as
    // it was before there were locks, and the reason is logged once.
    if (!m_bLockProblemLogged) {
        m_bLockProblemLogged = true;
        CDebugLog::Write('N', 'P', "No monitor lock: %s", m_ctx.locks->Problem().c_str());
    }
    return true;
}

void CMainFrame::LetGoOfMonitor() {
    // A bound copy keeps its monitor for its whole run, also while it is unplugged.
    if (m_ctx.locks != nullptr && m_nLockedDevId != -1 && m_nLockedDevId != m_ctx.boundDevId) {
        m_ctx.locks->Release(EMonitorLock::Link, m_nLockedDevId);
    }
    m_nLockedDevId = -1;
}

void CMainFrame::StartThreads() {
    if (m_threads.IsRunning() || m_pDevice == nullptr) {
        return;
    }
    m_bReaderHeld = false;
    m_bReaderWaits = false;
    m_packets.Clear(); // what a link before this one left has no reader behind it
    CReaderParams reader;
    reader.pDevice = m_pDevice.get();
    reader.pWindow = this;
    reader.hStopEvent = &m_hStopEvent;
    reader.hRunEvent = &m_hRunEvent;
    reader.hAckEvent = &m_hAckEvent;
    reader.pResultBlock = m_doc.m_resultBlock;
    reader.pLivePacket = m_doc.m_livePacket;
    reader.pAnimalPacket = m_doc.m_animalPacket;
    reader.pLiveLength = &m_doc.m_liveLength;
    reader.pAnimalLength = &m_doc.m_animalLength;
    reader.pQueue = m_ctx.unpaced ? nullptr : &m_packets;
    CStatusParams status;
    status.pDevice = m_pDevice.get();
    status.pWindow = this;
    status.hPollEvent = &m_hPollEvent;
    status.hStopEvent = &m_hStopEvent;
    m_threads.Start(reader, status);
}

void CMainFrame::StopThreads() {
    // The window's requests first: a transfer of theirs under way is cancelled. The steps
    // that waited for them end when their outcomes come back.
    m_requests.Stop();
    m_threads.Stop();
    m_bConnectBusy = false;
    m_bStatePolling = false;
    WatchMonitorWait();
}

void CMainFrame::DestroyDevice() {
    // The threads use the device object: they are joined before it goes.
    StopThreads();
    if (m_pDevice != nullptr) {
        m_pDevice.reset();
        LetGoOfMonitor();
    }
}

// ---- the connect tick ----------------------------------------------------------------------
//
// The tick's requests and the set-up's go to the request thread; each step goes on when the
// outcome of the one before comes back, so the window never waits on the monitor. A tick
// that comes while a step still waits does nothing (a tick that had to wait for the monitor
// held the ones behind it in the same way).

void CMainFrame::OnConnectTick() {
    if (m_doc.m_devIds.empty() || m_bConnectBusy) {
        return;
    }
    if (!m_bLinkOpened) {
        m_bLinkReady = false;
        const int result = OpenDevice();
        if (result == 0 && m_pDevice != nullptr) {
            m_bLinkOpened = true;
            m_requests.Start(*m_pDevice);
            const unsigned link = m_nLinkGeneration;
            const int devId = m_doc.m_devId;
            m_bConnectBusy = true;
            // The threads start once the link command has gone out, as before.
            Ask([](CUsbDevice& device) { device.sendCMD(CMD_LINK); },
                [this, link, devId] {
                    CDebugLog::Write('N', 'P', "Timer:Open dev. Result:%d, ID:%d", 0, devId);
                    if (!LinkStillUp(link)) {
                        return;
                    }
                    m_bConnectBusy = false;
                    StartThreads();
                    if (m_doc.VersionRead() == 0) {
                        AskDeviceVersion(link);
                    }
                });
            return;
        }
        CDebugLog::Write('N', 'P', "Timer:Open dev. Result:%d, ID:%d", result, m_doc.m_devId);
    }
    if (m_pDevice == nullptr) {
        return;
    }
    if (m_doc.VersionRead() == 0) {
        if (m_bLinkOpened) {
            AskDeviceVersion(m_nLinkGeneration);
        }
        return;
    }
    ConnectSetUp();
}

void CMainFrame::AskDeviceVersion(unsigned link) {
    m_bConnectBusy = true;
    Ask([](CUsbDevice& device) { device.getDeviceVer(); },
        [this, link] {
            if (!LinkStillUp(link)) {
                return;
            }
            m_bConnectBusy = false;
            // A version that arrived meanwhile starts the set-up at the next tick.
            if (++m_nHandshakeFailures > kHandshakeLimit) {
                m_pDevice->closeDevice();
                DestroyDevice();
                m_nHandshakeFailures = 0;
                m_doc.m_prevDevId = -1;
                SendMessage(WM_SELECT_DEVICE, static_cast<WPARAM>(m_doc.m_devId), 0);
            }
        });
}

bool CMainFrame::LinkStillUp(unsigned generation) const {
    return m_pDevice != nullptr && m_nLinkGeneration == generation;
}

// Every step belongs to the link the set-up started on: a dialog of the set-up runs a
// nested event loop, and an outcome may come back, in which the link may be lost and a new
// one opened. The steps hold the connect tick off until the set-up has ended.

void CMainFrame::ConnectSetUp() {
    const unsigned link = m_nLinkGeneration;
    m_bConnectBusy = true;
    const std::string pcVersion = m_ctx.app->PcVersionText();
    AskState([this, link, pcVersion](int state) {
        if (!LinkStillUp(link)) {
            return;
        }
        m_nDevState = state;
        m_nHandshakeFailures = 0;
        Ask(
            [pcVersion](CUsbDevice& device) {
                if (pcVersion != "Undefined") {
                    device.sendPcVer(pcVersion.substr(0, 63));
                }
                device.sendCMD(CR_RESTARTVIEW);
            },
            [this, link] { SetUpLinkReady(link); });
    });
}

void CMainFrame::SetUpLinkReady(unsigned link) {
    if (!LinkStillUp(link)) {
        return;
    }
    m_bLinkReady = true;
    m_pTimers->KillTimer(TIMER_CONNECT);
    // A copy that found its monitor now: that monitor's day from the study record.
    RestoreStudyDay(m_doc.m_devId + 1);
    m_nTimerId = 0;
    PostMessage(WM_UPDATE_CAPTION, 0, 0);
    auto menu = std::make_shared<MenuSettings>();
    auto read = std::make_shared<bool>(false);
    Ask(
        [menu, read](CUsbDevice& device) {
            device.sendCMD(CR_VIEW);
            *read = device.getMenu(*menu);
        },
        [this, link, menu, read] {
            if (*read) {
                m_doc.m_menu = *menu;
            }
            SetUpMenuRead(link);
        });
}

void CMainFrame::SetUpMenuRead(unsigned link) {
    if (!LinkStillUp(link)) {
        return;
    }
    if (m_doc.m_menu.words[MENU_TIME] == 1 && m_nDevState != DEV_STATE_ADJUST) {
        ShowDeviceClock([this, link] { SetUpAskAnimal(link); });
        return;
    }
    SetUpAskAnimal(link);
}

void CMainFrame::SetUpAskAnimal(unsigned link) {
    if (!LinkStillUp(link)) {
        return;
    }
    m_doc.SetDbpEnabled(m_doc.m_menu.words[MENU_DBP] == 1);
    // Set before the request goes: its answer may come before the request's outcome.
    m_bAskAnimal = m_nDevState != DEV_STATE_ADJUST;
    Ask(
        [](CUsbDevice& device) {
            device.sendCMD(CR_VIEW);
            device.getAnimalInfo();
        },
        [this, link] {
            m_doc.SetLiveEnabled(false);
            if (m_bAskAnimal && m_nDevState != DEV_STATE_ADJUST) {
                SetUpAnimalDialog(link);
                return;
            }
            SetUpFinish(link);
        });
}

void CMainFrame::SetUpAnimalDialog(unsigned link) {
    const bool ok = RunAnimalDialog();
    // A packet that comes after the dialog has closed has nobody to fill: it is
    // acknowledged, or the reader would wait for ever.
    m_bAskAnimal = false;
    if (!LinkStillUp(link)) {
        SetUpFinish(link);
        return;
    }
    auto sent = std::make_shared<bool>(false);
    const bool send = ok;
    AnimalPacketBytes packet{};
    if (ok) {
        packet = TakeAnimalDialogPacket();
        m_doc.Pref().SaveAnimalSetting();
    }
    Ask(
        [send, packet, sent](CUsbDevice& device) {
            if (send) {
                *sent = device.sendAnimalInfo(packet.bytes);
            }
            device.sendCMD(CR_RESTARTVIEW);
            device.sendCMD(CR_VIEW);
        },
        [this, link, sent] {
            if (*sent) {
                ShowAnimalNumber();
            }
            SetUpFinish(link);
        });
}

void CMainFrame::SetUpFinish(unsigned link) {
    PostWave(WM_WAVE_RESET);
    m_doc.SetLiveEnabled(true);
    if (!LinkStillUp(link)) {
        return;
    }
    m_bConnectBusy = false;
    // Only the animal packet held for the dialog is let go: a packet posted meanwhile is
    // acknowledged by its own handler, and the reader must not read over it before.
    if (m_bReaderHeld) {
        ReleaseReader();
    }
    m_hPollEvent.Set();
    m_pTimers->SetTimer(TIMER_TICK, 1000);
    m_nTimerId = TIMER_TICK;
    m_pTimers->SetTimer(TIMER_STATE, 500);
    // The entry into View is the rest of the set-up: what was asked meanwhile (a command
    // the user gave while the set-up ran) waits until it has been made.
    if (!m_bEnterViewHeld) {
        m_bEnterViewHeld = true;
        m_requests.Hold();
    }
    PostMessage(WM_ENTER_VIEW, 0, 0);
}

// The entry into View: up to kEnterViewTries tries, each one request and then a pause of
// TIMER_ENTER_VIEW_MS on the frame timer, in which no other request goes out.
LRESULT CMainFrame::OnEnterView(WPARAM, LPARAM) {
    if (!m_bEnterViewHeld) {
        EnterView();
        return 0;
    }
    m_bEnterViewHeld = false;
    m_requests.Continue([this] { EnterView(); });
    m_requests.Release();
    WatchMonitorWait();
    return 0;
}

void CMainFrame::EnterView() {
    if (m_pDevice == nullptr) {
        return;
    }
    const unsigned link = m_nLinkGeneration;
    auto state = std::make_shared<int>(DEV_STATE_UNREAD);
    Ask(
        [state](CUsbDevice& device) {
            device.sendCMD(CR_VIEW);
            *state = device.getState();
            if (*state == DEV_STATE_RESULT) {
                device.sendCMD(CMD_KEY_START);
            }
        },
        [this, link, state] {
            if (*state == DEV_STATE_ADJUST || *state == DEV_STATE_VIEW || !LinkStillUp(link)) {
                return;
            }
            m_nEnterViewTries = 0;
            EnterViewTry(link);
        });
}

void CMainFrame::EnterViewTry(unsigned link) {
    ++m_nEnterViewTries;
    auto state = std::make_shared<int>(DEV_STATE_UNREAD);
    Ask(
        [state](CUsbDevice& device) {
            device.sendCMD(CR_VIEW);
            *state = device.getState();
        },
        [this, link, state] {
            // The pause follows every try, the last one too.
            PauseRequests(TIMER_ENTER_VIEW, TIMER_ENTER_VIEW_MS, [this, link, state] {
                if (*state != DEV_STATE_VIEW && m_nEnterViewTries < kEnterViewTries &&
                    LinkStillUp(link)) {
                    EnterViewTry(link);
                }
            });
        });
}

// ---- losing the link ---------------------------------------------------------------------

LRESULT CMainFrame::OnUsbReadError(WPARAM, LPARAM) {
    CDebugLog::Write('N', 'P', "OnUsb_ReadError!");
    TearDownLink(false);
    SendMessage(WM_UPDATE_CAPTION, 0, 0);
    return 0;
}

void CMainFrame::DropLink() {
    TearDownLink(true);
}

void CMainFrame::TearDownLink(bool removed) {
    m_bLinkOpened = false;
    StopThreads();
    if (removed && m_pDevice != nullptr) {
        m_pDevice->closeDevice();
    }
    DestroyDevice();
    m_doc.SetVersionRead(0);
    if (removed) {
        m_pTimers->KillTimer(TIMER_STATE);
    }
    CloseLinkDialogs();
    m_pTimers->SetTimer(TIMER_CONNECT, 1000);
    update();
    m_hStopEvent.Reset();
}

// ---- choosing the monitor ----------------------------------------------------------------

void CMainFrame::SelectDevice() {
    // The periodic re-synchronisation finds the same monitors every few seconds: a search
    // under way for a listed one goes on, or the user would be asked again and again which
    // monitor to use and the reason the chosen one does not open would be wiped.
    const std::vector<int> ids = DeviceIds();
    const bool searchedListed = std::find(ids.begin(), ids.end(), m_doc.m_devId) != ids.end();
    if (m_bResyncing && m_pTimers->IsTimerSet(TIMER_CONNECT) && ids == m_resyncIds &&
        searchedListed) {
        return;
    }
    SendMessage(WM_SELECT_DEVICE, static_cast<WPARAM>(-1), 0);
}

std::vector<int> CMainFrame::DeviceIds() const {
    return {m_doc.m_devIds.begin(), m_doc.m_devIds.end()};
}

void CMainFrame::SetDeviceIds(const std::vector<int>& ids) {
    m_doc.m_devIds.clear();
    // A bound copy lists its own monitor only: it never opens, nor offers, another one.
    for (int id : ids) {
        if (m_ctx.boundDevId < 0 || id == m_ctx.boundDevId) {
            m_doc.m_devIds.push_back(static_cast<std::int16_t>(id));
        }
    }
}

std::vector<int> CMainFrame::UnheldDeviceIds(const std::vector<int>& ids) const {
    if (m_ctx.locks == nullptr) {
        return ids;
    }
    std::vector<int> free;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(free),
                 [this](int id) { return m_ctx.locks->IsFree(id); });
    // When every one is held the user still gets the usual choice, and the error pane says
    // why the chosen one does not open.
    return free.empty() ? ids : free;
}

int CMainFrame::CurrentDeviceId() const {
    return m_doc.m_devId;
}

LRESULT CMainFrame::OnSelectDevice(WPARAM wParam, LPARAM) {
    // While the user chooses in the Device ID dialog, a re-synchronisation or a monitor
    // plugged in would ask again in a second dialog over the first.
    if (m_pDevice != nullptr || m_bChoosingDevice) {
        return 0;
    }
    const int requested = static_cast<int>(static_cast<LPARAM>(wParam));
    const std::vector<int> listed = DeviceIds();
    const bool prevListed =
        std::find(listed.begin(), listed.end(), m_doc.m_prevDevId) != listed.end();
    // Monitors that other copies of the program hold are not offered while others are free.
    const std::vector<int> ids = UnheldDeviceIds(listed);
    // The single monitor is already the chosen one: nothing changes, and a search under way
    // for it goes on.
    if (!prevListed && ids.size() == 1 && requested == -1 && m_doc.m_devId == ids.front()) {
        return 0;
    }
    if (m_nTimerId != 0) {
        m_pTimers->KillTimer(m_nTimerId);
    }
    // The monitor last opened is taken again while it is attached; one that has gone gives
    // way to the attached ones, or a monitor plugged in instead would never be used.
    if (m_doc.m_prevDevId != -1 && prevListed) {
        m_doc.m_devId = m_doc.m_prevDevId;
    } else if (ids.size() > 1) {
        m_bChoosingDevice = true;
        m_doc.m_devId = static_cast<std::int16_t>(RunDeviceIdDialog(ids));
        m_bChoosingDevice = false;
    } else if (ids.size() == 1) {
        m_doc.m_devId = static_cast<std::int16_t>(ids.front());
    } else {
        return 0;
    }
    if (m_doc.m_devId == -1) {
        return 0;
    }
    ReturnToView(false);
    m_bLinkOpened = false;
    m_doc.SetVersionRead(0);
    m_pTimers->SetTimer(TIMER_CONNECT, 1000);
    m_nTimerId = TIMER_CONNECT;
    return 0;
}
