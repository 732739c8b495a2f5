// The measurement session: the state poll, the tick, the packets of the link threads, and
// the Start, Sweep and Return to View operations.
#include <QString>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "data/tenvra_doc.h"
#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "study/study_record.h"
#include "platform/debug_log.h"
#include "platform/timers.h"
#include "views/wave_view.h"

namespace {

// Packets taken in one wake-up, and the time, before the others waiting get their turn.
constexpr int kPacketsPerWakeUp = 256;
constexpr auto kWakeUpBudget = std::chrono::milliseconds(4);

bool IsMeasuring(int state) {
    return state == DEV_STATE_PRESS || state == DEV_STATE_RECORD;
}

// Menu, Cancel, Wait and Animal: kept silently and reported when the monitor leaves them.
bool IsHeldState(int state) {
    return state == DEV_STATE_MENU || state == DEV_STATE_CANCEL || state == DEV_STATE_WAIT ||
           state == DEV_STATE_ANIMAL;
}

// States of the monitor's own dialogs (its menu, animal record, a cancel under way, the sensor
// adjustment, the SD browser): START goes to the dialog there.
bool IsOnOwnPanel(int state) {
    return state == DEV_STATE_MENU || state == DEV_STATE_ANIMAL || state == DEV_STATE_CANCEL ||
           state == DEV_STATE_ADJUST || state == DEV_STATE_BROWSE_SD;
}

} // namespace

// ---- state poll ------------------------------------------------------------------------------

void CMainFrame::OnStateTick() {
    if (m_pDevice == nullptr) {
        m_pTimers->KillTimer(TIMER_STATE);
        return;
    }
    // A poll the monitor has not answered yet is not asked again behind itself.
    if (m_bStatePolling) {
        return;
    }
    m_bStatePolling = true;
    const unsigned link = m_nLinkGeneration;
    AskState([this, link](int s) {
        if (!LinkStillUp(link)) {
            return;
        }
        m_bStatePolling = false;
        m_nDevState = s;
        ShowState(s);
        if (IsMeasuring(s)) {
            m_nPrevState = m_nMeasureState = static_cast<std::int16_t>(s);
        } else if (IsHeldState(s)) {
            m_nPrevState = static_cast<std::int16_t>(s);
        }
        if (s == m_nPrevState) {
            return;
        }
        if (IsMeasuring(m_nMeasureState)) {
            m_bStateArmed = true;
            // Straight from the measurement back to View, without a result: View is what
            // broke it off (the monitor's Cancel was over before a poll saw it).
            const int after = s == DEV_STATE_VIEW && IsMeasuring(m_nPrevState) ? s : m_nPrevState;
            PostMessage(WM_DEV_STATECHANGE, static_cast<WPARAM>(m_nMeasureState),
                        static_cast<LPARAM>(after));
            m_nMeasureState = static_cast<std::int16_t>(s);
        } else {
            PostMessage(WM_DEV_STATECHANGE, static_cast<WPARAM>(m_nPrevState),
                        static_cast<LPARAM>(s));
        }
        m_nPrevState = static_cast<std::int16_t>(s);
        CDebugLog::Write('N', 'D', "Dev state changed!");
    });
}

LRESULT CMainFrame::OnDevStateChange(WPARAM wParam, LPARAM lParam) {
    if (!m_bStateArmed) {
        m_bStateArmed = true;
        return 0;
    }
    const int left = static_cast<std::int16_t>(wParam);
    const int now = static_cast<std::int16_t>(lParam);
    const bool brokenOff = IsMeasuring(left) && (IsHeldState(now) || now == DEV_STATE_VIEW);
    if (brokenOff || left == DEV_STATE_WAIT) {
        m_doc.SetResync(true);
        ReturnToView(true);
        // A measurement broken off for the monitor's own menu or animal record: what was
        // edited there is read back as when those are used in View, or the next file would
        // carry the settings and the animal of before.
        if (IsMeasuring(left) && (now == DEV_STATE_MENU || now == DEV_STATE_ANIMAL)) {
            ReadBackPanelEdit(now);
        }
        return 0;
    }
    if (left == DEV_STATE_MENU || left == DEV_STATE_ANIMAL) {
        ReadBackPanelEdit(left);
    }
    return 0;
}

void CMainFrame::ReadBackPanelEdit(int state) {
    if (m_pDevice == nullptr) {
        return;
    }
    if (state == DEV_STATE_MENU) {
        // The monitor's own menu was used: read back what it now holds.
        auto menu = std::make_shared<MenuSettings>();
        auto read = std::make_shared<bool>(false);
        Ask(
            [menu, read](CUsbDevice& device) {
                device.sendCMD(CR_VIEW);
                *read = device.getMenu(*menu);
                device.sendCMD(CR_RESTARTVIEW);
            },
            [this, menu, read] {
                if (*read) {
                    m_doc.m_menu = *menu;
                }
                m_doc.SetResync(true);
                PostWave(WM_WAVE_RESET);
            });
    } else {
        // Animal data were edited on the monitor: the answer comes as an animal packet.
        m_bAskAnimal = false;
        Ask(
            [](CUsbDevice& device) {
                device.sendCMD(CR_VIEW);
                device.getAnimalInfo();
                device.sendCMD(CR_RESTARTVIEW);
            },
            [this] {
                m_doc.SetResync(true);
                PostWave(WM_WAVE_RESET);
            });
    }
}

// ---- the one-second tick ---------------------------------------------------------------------

void CMainFrame::OnTickTimer() {
    if (m_pDevice == nullptr) {
        return;
    }
    if (m_doc.GetPhase() == PHASE_RECORDING) {
        PostInfo(WM_INFO_PRESSURE, static_cast<WPARAM>(m_doc.CurrentPressure()));
    }
    if (m_nResultCountdown != 0) {
        if (--m_nResultCountdown <= 0) {
            m_nResultCountdown = 0;
            AskState([this](int s) {
                if (s == DEV_STATE_RESULT) {
                    SendDeviceCommand(CR_VIEW);
                }
            });
        }
    }
    if (m_nNextRecordSecs == 0) {
        return;
    }
    if (m_doc.IsTimerDue()) {
        m_nResultCountdown = 0;
        m_nNextRecordSecs = 0;
        AskState([this](int s) {
            ShowState(s);
            if (IsMeasuring(s)) {
                // START would break off the measurement under way (Press as well as
                // Record): the schedule only moves on.
                m_doc.ScheduleNext();
                return;
            }
            if (IsOnOwnPanel(s)) {
                // There START is a key of the monitor's own dialog (it could confirm what
                // the user is doing there) and starts nothing: the recording is skipped
                // and says so, rather than showing one started.
                ShowStatusMessage(kRecordingSkippedPanel);
                CDebugLog::Write('N', 'P', "%s (state %d)", kRecordingSkippedPanel, s);
                m_doc.ScheduleNext();
                return;
            }
            // START in Result or Wait would only bring the monitor back to View: it is
            // brought there first.
            if (s == DEV_STATE_RESULT || s == DEV_STATE_WAIT) {
                ReturnToView(false);
            }
            ShowStatusMessage(kStartRecording);
            SendDeviceCommand(CMD_KEY_START);
            m_doc.MarkRecordStart();
            m_doc.ScheduleNext();
        });
        return;
    }
    if (--m_nNextRecordSecs < 1) {
        m_nNextRecordSecs = 1;
    }
    ShowStatusMessage(
        QString::asprintf(kNextRecordingFormat, m_nNextRecordSecs / 60, m_nNextRecordSecs % 60)
            .toStdString());
}

void CMainFrame::SetNextRecordSeconds(int seconds) {
    m_nNextRecordSecs = seconds;
}

// ---- packets ---------------------------------------------------------------------------------

LRESULT CMainFrame::OnDevPackets(WPARAM, LPARAM) {
    // A long backlog is taken in parts, so that paints and input get their turn between them.
    const auto until = std::chrono::steady_clock::now() + kWakeUpBudget;
    CLinkPacket packet;
    for (int taken = 0; taken < kPacketsPerWakeUp; ++taken) {
        if (!m_packets.Take(packet)) {
            return 0;
        }
        DeliverPacket(packet);
        if (taken % 16 == 15 && std::chrono::steady_clock::now() > until) {
            break;
        }
    }
    // The queue has not been found empty, so the reader posts no wake-up: this one comes
    // back for the rest (and, finding none, lets the reader wake the frame again).
    PostMessage(WM_DEV_PACKETS, 0, 0);
    return 0;
}

void CMainFrame::DeliverPacket(const CLinkPacket& packet) {
    // Each packet lands in the document's buffer of its type, as the reader put it there
    // before, and goes to the handler of its own message.
    switch (packet.type) {
    case PKT_LIVE:
        std::memset(m_doc.m_livePacket, 0, PACKET_SIZE);
        std::memcpy(m_doc.m_livePacket, packet.bytes, PACKET_SIZE);
        m_doc.m_liveLength = packet.length;
        OnWavePacket(0, 0);
        break;
    case PKT_RESULT_C:
        for (int type : {PKT_RESULT_A, PKT_RESULT_B, PKT_RESULT_C}) {
            const std::uint8_t bit = type == PKT_RESULT_A   ? LINK_PART_A
                                     : type == PKT_RESULT_B ? LINK_PART_B
                                                            : LINK_PART_C;
            if ((packet.parts & bit) != 0) {
                const auto offset = static_cast<std::size_t>(ResultPartOffset(type));
                std::memcpy(m_doc.m_resultBlock + offset, packet.bytes + offset, RESULT_PART_SIZE);
            }
        }
        // The result may ask the user: packets arriving meanwhile are taken inside that
        // dialog's loop, in order, as their messages were.
        m_packets.Rearm();
        OnResultPacket(0, static_cast<LPARAM>(packet.parts));
        break;
    case PKT_ANIMAL:
        std::memset(m_doc.m_animalPacket, 0, PACKET_SIZE);
        std::memcpy(m_doc.m_animalPacket, packet.bytes, PACKET_SIZE);
        m_doc.m_animalLength = packet.length;
        m_bReaderWaits = true;
        OnAnimalPacket(0, 0);
        break;
    case PKT_DEV_VER:
        OnDevVersion(reinterpret_cast<WPARAM>(packet.bytes), static_cast<LPARAM>(packet.length));
        break;
    case PKT_ID_MENU:
        m_bReaderWaits = true;
        m_packets.Rearm();
        OnDevIdMenu(0, 0);
        break;
    default:
        break;
    }
}

LRESULT CMainFrame::OnWavePacket(WPARAM, LPARAM) {
    if (!m_bLinkReady) {
        ReleaseReader();
        return 0;
    }
    const int answer = m_doc.ParseWavePacket();
    ReleaseReader();
    if (answer == -1 || !m_doc.LiveEnabled()) {
        return 0;
    }
    if (m_doc.GetPhase() == PHASE_RESULT) {
        // The monitor streams live data again while the result is shown.
        ReturnToView(true);
    }
    if (m_bSweepToggled) {
        if (answer == 1) {
            m_bSweepToggled = false;
            PostWave(WM_WAVE_NEWDATA);
        }
    } else {
        PostWave(WM_WAVE_NEWDATA);
    }
    return 0;
}

LRESULT CMainFrame::OnResultPacket(WPARAM, LPARAM parts) {
    // Parts lost on the way (a read error, a pipe reset, an unplug) leave the block holding
    // an earlier result's bytes: taken, it would be a measurement the monitor never made,
    // with a file, a history row and a study row of mixed values.
    constexpr LPARAM whole = LINK_PART_A | LINK_PART_B | LINK_PART_C;
    if ((parts & whole) != whole) {
        ReleaseReader();
        CDebugLog::Write('N', 'P', "Result block incomplete (parts %ld): not taken",
                         static_cast<long>(parts));
        ShowStatusMessage(kResultIncomplete);
        return 0;
    }
    // Taken at once, so that the reader may read on. A result that comes while an earlier
    // one is being asked about ("Save to File?", Save As) waits its turn rather than take
    // the place of the one asked about.
    m_heldResults.push_back(m_doc.HoldResult());
    ReleaseReader();
    if (m_bKeepingResult) {
        return 0;
    }
    while (!m_heldResults.empty()) {
        CHeldResult held = std::move(m_heldResults.front());
        m_heldResults.pop_front();
        ShowResult(std::move(held));
    }
    return 0;
}

void CMainFrame::ShowResult(CHeldResult&& held) {
    m_doc.ShowHeldResult(std::move(held));
    m_doc.SetDrawMode(1);
    m_doc.SetPhase(PHASE_RESULT);
    ShowResultLayout();
    PostInfo(WM_INFO_RESULT);
    PostWave(WM_WAVE_RESET);
    m_pWaveView->Redraw();
    m_bKeepingResult = true;
    const bool kept = m_doc.DecideSave();
    // The rows and the file carry the animal the profile holds now (another copy may have
    // changed it while the result was asked about).
    TakeAnimalFromProfile();
    // Every result taken goes into the study record, kept or not: a kept one once its data
    // file has been written, one not kept in its turn behind the files under way.
    std::shared_ptr<CStudyMeasurement> studyRow = m_pRecorder ? MakeStudyRow(kept) : nullptr;
    if (kept) {
        // The history row and the file's outcome follow once the file has been written.
        QueueResultFile(studyRow);
    } else if (studyRow) {
        m_writer.Post({}, [this, studyRow] { RecordStudyRow(studyRow, std::string()); });
    }
    m_bKeepingResult = false;
    setFocus();
    if (m_doc.TimerTraceOn()) {
        m_nResultCountdown = 10;
    }
}

LRESULT CMainFrame::OnAnimalPacket(WPARAM, LPARAM) {
    m_doc.DecodeAnimalPacket();
    if (m_bAskAnimal) {
        // Held until the operation that opened the dialog ends.
        m_bReaderHeld = true;
        FillAnimalDialog();
    } else {
        ReleaseReader();
    }
    ShowAnimalNumber();
    return 0;
}

LRESULT CMainFrame::OnDevStatus(WPARAM wParam, LPARAM) {
    const auto* record = reinterpret_cast<const std::uint8_t*>(wParam);
    if (record == nullptr) {
        m_hPollEvent.Set();
        return 0;
    }
    std::uint8_t copy[DEVICE_STATUS_SIZE];
    std::memcpy(copy, record, sizeof copy);
    const bool changed = copy[0] != m_doc.m_heaterStatus[0] || copy[3] != m_doc.m_heaterStatus[3];
    m_doc.StoreStatus(copy);
    if (changed) {
        ShowHeater();
    }
    PostInfo(WM_INFO_TEMPERATURE, reinterpret_cast<WPARAM>(m_doc.m_heaterStatus));
    m_hPollEvent.Set();
    return 0;
}

void CMainFrame::ReleaseReader() {
    m_bReaderHeld = false;
    // With the queue, the reader waits after an animal packet and "ID_MENU" only: an
    // answer to any other packet must not let it past one of those.
    if (m_ctx.unpaced || m_bReaderWaits) {
        m_bReaderWaits = false;
        m_hAckEvent.Set();
    }
}

void CMainFrame::ShowAnimalNumber() {
    SetPaneText(PANE_ANIMAL, QString::asprintf(kAnimalPaneFormat, m_doc.Pref().GetIdNo().c_str()));
}

// ---- what the document reports -----------------------------------------------------------

void CMainFrame::ReportPulseRate(std::int16_t rate) {
    PostInfo(WM_INFO_PULSERATE, static_cast<WPARAM>(static_cast<LPARAM>(rate)),
             static_cast<LPARAM>(m_nDevState));
}

void CMainFrame::ReportSense(int sense) {
    PostInfo(WM_INFO_SENSE, static_cast<WPARAM>(sense));
}

void CMainFrame::ReportError(int error) {
    ShowError(m_nDevState == DEV_STATE_RECORD && error != 0 ? ERR_GENERAL : ERR_NONE);
}

void CMainFrame::ResetWave() {
    PostWave(WM_WAVE_RESET);
}

// ---- Start, Sweep, Return to View ----------------------------------------------------------

void CMainFrame::OnStart() {
    ShowStatusMessage(kClearedMessage);
    if (m_pDevice == nullptr) {
        return;
    }
    auto state = std::make_shared<int>(DEV_STATE_UNREAD);
    Ask(
        [state](CUsbDevice& device) {
            *state = device.getState();
            device.sendCMD(CMD_KEY_START);
        },
        [this, state] {
            switch (*state) {
            case DEV_STATE_VIEW:
                m_doc.MarkTimerStart();
                m_doc.SetPhase(PHASE_REQUESTED);
                m_doc.ScheduleNext();
                break;
            case DEV_STATE_RESULT:
                ReturnToView(false);
                InvalidateInformation();
                break;
            case DEV_STATE_WAIT:
                ReturnToView(false);
                SendDeviceCommand(CR_RESTARTVIEW);
                break;
            case DEV_STATE_BROWSE_SD:
            case DEV_STATE_BROWSE_SD + 1:
                InvalidateInformation();
                break;
            default:
                break;
            }
        });
}

void CMainFrame::OnSweep() {
    if (m_pDevice == nullptr) {
        ToggleWaveSpan();
        m_pWaveView->Redraw();
        return;
    }
    AskState([this](int s) {
        if (s == DEV_STATE_VIEW && m_pDevice != nullptr) {
            m_bSweepToggled = true;
            m_doc.SetLiveEnabled(false);
            SendDeviceCommand(CR_RESTARTVIEW);
            ToggleWaveSpan();
            std::this_thread::yield();
            m_doc.SetLiveEnabled(true);
            return;
        }
        ToggleWaveSpan();
        m_pWaveView->Redraw();
    });
}

void CMainFrame::ReturnToView(bool variantB) {
    if (m_nLayout == LAYOUT_RESULT) {
        ShowWaveLayout();
    }
    if (!variantB) {
        SendDeviceCommand(CR_VIEW);
    }
    m_doc.SetLiveEnabled(false);
    PostWave(WM_WAVE_RESET);
    if (variantB) {
        SendDeviceCommand(CR_RESTARTVIEW);
    }
    m_doc.SetLiveEnabled(true);
    m_hRunEvent.Set();
    m_doc.SetPhase(PHASE_IDLE);
    m_doc.SetDrawMode(0);
    ShowError(ERR_NONE);
    InvalidateInformation();
}
