/*
 * Turns the monitor's packets into live rings, a current result and animal texts. ParseWavePacket
 * writes each packet at the position it carries and reports rate, sense and error to the frame, or
 * to nobody while no frame is set. When a result block is in, HoldResult copies it together with
 * the rings, and ShowHeldResult makes that copy current, so the live rings can move on in between.
 * The packet decoders work from the member buffers, which must be filled, with their lengths set,
 * before the call.
 */
#include "data/tenvra_doc.h"

#include <algorithm>
#include <cstring>

#include "data/doc_frame.h"
#include "data/monitor_text.h"
#include "platform/debug_log.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"

namespace {

constexpr int kTrimAbove = 20; // a result with fewer samples written keeps the whole ring

} // namespace

CTenvraDoc::CTenvraDoc(IProfile& profile, const IWallClock& clock, IPrompt& prompt,
                       const std::string& documentsFolder, int sectionNo)
    : m_clock(clock), m_prompt(prompt), m_timer(std::make_unique<CTimerSchedule>(clock, prompt)),
      m_result(std::make_unique<CMeasureResult>()),
      m_pref(std::make_unique<CPreference>(profile, documentsFolder, sectionNo)) {
    m_menu = m_pref->GetMenuSettings();
}

CTenvraDoc::~CTenvraDoc() = default;

int CTenvraDoc::ParseWavePacket() {
    LivePacket p;
    std::size_t length = std::min(m_liveLength, sizeof m_livePacket);
    if (!DecodeLivePacket(m_livePacket, length, p)) {
        // An empty read is dropped without a log line; only a packet with bytes that failed to
        // decode is logged.
        if (length > 0) {
            CDebugLog::Write('N', 'P', "Doc->ParseWavePacket: position %d ignored", p.position);
        }
        return -1;
    }
    // While resynchronising, packets from the middle of a recording are dropped until one begins
    // at position 0. The test comes before any member is changed, so a dropped packet leaves rate,
    // error flag and positions as they were.
    if (m_resync && p.position != 0) {
        return -1;
    }
    m_pulseRate = p.heartRate;
    m_errorFlag = p.error;
    m_resync = false;
    m_packetSamples = p.pairs;
    m_packetPos = p.position;
    // Writing restarts at the packet's own position, not where the last one ended. A lost packet
    // thus leaves a gap of older samples but does not shift the ones that follow.
    m_writePos = p.position;

    int result = 0;
    for (int i = 0; i < p.pairs; ++i) {
        m_livePress[m_writePos] = p.press[i];
        m_liveOsc[m_writePos] = p.osc[i];
        m_lastPress = p.press[i];
        // Index 0 makes the call return 1 with or without the start flag; only the flag begins a
        // new recording and wipes the previous one.
        if (m_writePos == 0) {
            result = 1;
            if (p.start) {
                SetPhase(PHASE_RECORDING);
                MarkRecordStart();
                // Clearing begins at index 1 because index 0 already holds the first sample of the
                // new recording.
                std::fill(m_livePress + 1, m_livePress + RING_SIZE, 0);
                std::fill(m_liveOsc + 1, m_liveOsc + RING_SIZE, 0);
                if (m_frame) {
                    m_frame->ResetWave();
                    m_frame->InvalidateInformation();
                }
            }
        }
        ++m_rateRepeat;
        // The counter runs per sample, not per packet. A changed rate is reported at once; with
        // the limit at 30, an unchanged one is repeated on every 31st sample.
        if (m_rateRepeat > m_rateRepeatLimit || m_reportedRate != m_pulseRate) {
            if (m_frame) {
                m_frame->ReportPulseRate(m_pulseRate);
            }
            m_rateRepeat = 0;
            m_reportedRate = m_pulseRate;
        }
        // The wrap happens inside the loop, so a packet that crosses the end of the ring continues
        // at index 0 and takes the branch above.
        if (++m_writePos >= RING_SIZE) {
            m_writePos = 0;
        }
        if (p.sense != m_reportedSense) {
            m_reportedSense = p.sense;
            if (m_frame) {
                m_frame->ReportSense(m_reportedSense);
            }
        }
        if (m_errorFlag != m_reportedError) {
            m_reportedError = m_errorFlag;
            if (m_frame) {
                m_frame->ReportError(m_reportedError);
            }
        }
    }
    return result;
}

void CTenvraDoc::ClearLive() {
    std::fill(std::begin(m_livePress), std::end(m_livePress), 0);
    std::fill(std::begin(m_liveOsc), std::end(m_liveOsc), 0);
    std::memset(m_livePacket, 0, sizeof m_livePacket);
}

void CTenvraDoc::GetLiveBuffers(const std::int16_t*& press, const std::int16_t*& osc) const {
    press = m_livePress;
    osc = m_liveOsc;
}

void CTenvraDoc::GetSnapshots(const std::int16_t*& press, const std::int16_t*& osc) const {
    press = m_snapPress;
    osc = m_snapOsc;
}

int CTenvraDoc::TakeResult() {
    ShowHeldResult(HoldResult());
    return 0;
}

CHeldResult CTenvraDoc::HoldResult() {
    CHeldResult held;
    held.record = std::make_unique<CMeasureResult>();
    held.record->Load(m_resultBlock);
    // This trims the live rings themselves, before they are copied. With the write position at 21,
    // samples 0 to 20 stay and the rest become 0; at 20 or below nothing is cleared, which also
    // covers position 0 after a wrap, when the ring is full.
    if (m_writePos > kTrimAbove && m_writePos < RING_SIZE) {
        std::fill(m_livePress + m_writePos, m_livePress + RING_SIZE, 0);
        std::fill(m_liveOsc + m_writePos, m_liveOsc + RING_SIZE, 0);
    }
    held.press.assign(std::begin(m_livePress), std::end(m_livePress));
    held.osc.assign(std::begin(m_liveOsc), std::end(m_liveOsc));
    held.recEnd = m_clock.Now();
    return held;
}

void CTenvraDoc::ShowHeldResult(CHeldResult&& held) {
    // The snapshots are fixed arrays of RING_SIZE, so a longer vector would overrun them. The null
    // test also makes showing the same held result twice harmless, since the first call moves its
    // record out.
    if (held.record == nullptr || held.press.size() != RING_SIZE || held.osc.size() != RING_SIZE) {
        return;
    }
    // The previous record is destroyed here; a reference from Result() or a pointer from
    // ResultPulseMarks() must not be kept across this call.
    m_result = std::move(held.record);
    std::copy(held.press.begin(), held.press.end(), m_snapPress);
    std::copy(held.osc.begin(), held.osc.end(), m_snapOsc);
    m_recEnd = held.recEnd;
}

void CTenvraDoc::ResultMarks(std::int16_t& mark1, std::int16_t& mark2) const {
    mark1 = m_result->GetMark1();
    mark2 = m_result->GetMark2();
}

std::string CTenvraDoc::ResultStampText() const {
    std::string s = m_result->GetStamp();
    // The exact length is checked first because substr throws when its start lies past the end. A
    // stamp of 240315093005 becomes 24/03/15 09:30:05.
    if (s.size() != RESULT_STAMP_LENGTH) {
        return std::string();
    }
    std::string text = s.substr(0, 2) + "/" + s.substr(2, 2) + "/" + s.substr(4, 2) + " " +
                       s.substr(6, 2) + ":" + s.substr(8, 2) + ":" + s.substr(10, 2);
    return MonitorToUtf8(text);
}

void CTenvraDoc::SetDrawMode(int mode) {
    switch (mode) {
    case 0:
    case 1:
    case 2:
    case 97:
    case 98:
    case 99:
        m_drawMode = mode;
        return;
    default:
        m_prompt.MessageBox("set Drawmode invalid value", "Tenvra7BU", MB_OK | MB_ICONSTOP);
    }
}

void CTenvraDoc::MarkRecordStart() {
    m_recStart = m_clock.Now();
}

void CTenvraDoc::MarkRecordEnd() {
    m_recEnd = m_clock.Now();
}

void CTenvraDoc::MarkTimerStart() {
    // One clock reading serves both, so the schedule counts from the very time stored as the
    // recording's start.
    m_recStart = m_clock.Now();
    m_timer->StartAt(m_recStart);
}

void CTenvraDoc::StoreStatus(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    std::memcpy(m_heaterStatus, record, sizeof m_heaterStatus);
}

float CTenvraDoc::Temperature() const {
    // The record holds tenths of a degree: 375 gives 37.5.
    return static_cast<float>(DecodeStatusRecord(m_heaterStatus).temperature) * 0.1f;
}

bool CTenvraDoc::BelowSetPoint() const {
    DeviceStatus status = DecodeStatusRecord(m_heaterStatus);
    return status.temperature < status.setPoint;
}

// Changes only the set point in the local record, low byte first as DecodeStatusRecord reads it:
// 375 is 0x0177, stored as 0x77 then 0x01.
void CTenvraDoc::SetSetPoint(std::int16_t tenths) {
    auto u = static_cast<std::uint16_t>(tenths);
    m_heaterStatus[1] = static_cast<std::uint8_t>(u & 0xFF);
    m_heaterStatus[2] = static_cast<std::uint8_t>(u >> 8);
}

void CTenvraDoc::DecodeAnimalPacket() {
    std::size_t length = std::min(m_animalLength, sizeof m_animalPacket);
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no arguments.
    AnimalInfo info = ::DecodeAnimalPacket(m_animalPacket, length, LongAnimalNumbers());
    m_pref->SetIdNo(MonitorToUtf8(info.animalNo));
    m_pref->SetStudyNo(MonitorToUtf8(info.studyNo));
    m_pref->SetWeight(MonitorToUtf8(info.weight));
    m_pref->SetSexAge(MonitorToUtf8(info.sexAge));
    m_pref->SetComment(MonitorToUtf8(info.comment));
}

void CTenvraDoc::BuildAnimalPacket() {
    AnimalInfo info;
    info.animalNo = Utf8ToMonitor(m_pref->GetIdNo());
    info.studyNo = Utf8ToMonitor(m_pref->GetStudyNo());
    info.weight = Utf8ToMonitor(m_pref->GetWeight());
    info.sexAge = Utf8ToMonitor(m_pref->GetSexAge());
    info.comment = Utf8ToMonitor(m_pref->GetComment());
    // Only byte 0 is carried over from the monitor's last packet. The encoder works on a zeroed
    // local copy, so bytes it does not set go out as 0 and not as remains of the earlier texts.
    std::uint8_t packet[PACKET_SIZE] = {m_animalPacket[0]};
    EncodeAnimalPacket(info, LongAnimalNumbers(), packet);
    std::memset(m_animalPacket + 1, 0, sizeof m_animalPacket - 1);
    std::memcpy(m_animalPacket, packet, sizeof packet);
}

void CTenvraDoc::SaveWindowRect(int left, int top, int right, int bottom) {
    m_pref->SaveFrameRect(left, top, right, bottom);
}

std::size_t CTenvraDoc::CopyDeviceIds(std::int16_t* out, std::size_t capacity) const {
    std::size_t n = 0;
    for (std::int16_t id : m_devIds) {
        if (n == capacity) {
            break;
        }
        out[n++] = id;
    }
    return n;
}

void CTenvraDoc::SetVersionRead(int read) {
    m_versionRead = read;
    CDebugLog::Write('N', 'P', "Mark readBPVer :%d", read);
}

bool CTenvraDoc::TimerTraceOn() const {
    // Both settings must be exactly 1; any other value counts as off.
    return m_pref->GetTimerMode() == 1 && m_pref->GetTraceMode() == 1;
}

int CTenvraDoc::RunMonitorDialog(QWidget* parent) {
    return m_pref->EditMonitorSettings(m_prompt, m_devId, parent);
}
