/*
 * Runs the measurement document against a simulated monitor in virtual time. The constructor
 * configures the monitor and the document, opens the connection and requests the version, the
 * animal data and the live wave. Idle and Measure then advance the clock step by step, copy the
 * monitor's time to the wall clock given to the document and call Pump, which hands the waiting
 * packets to the document. Measure succeeds once Pump has completed a result, and Save writes the
 * result the document holds, so it is called after a successful Measure and before the next one.
 */
#include "sim_session.h"

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace {

constexpr int kStepMs = 20;
constexpr int kMeasureLimitMs = 60000;

std::int64_t DefaultClockStart() {
    DeviceClock c;
    c.year = 2026;
    c.month = 1;
    c.day = 5;
    c.hour = 9;
    return SimClockSeconds(c);
}

const char* AnimalName(ESimAnimal a) {
    switch (a) {
    case ESimAnimal::Mouse:
        return "mouse";
    case ESimAnimal::Rat:
        return "rat";
    case ESimAnimal::Other:
        return "other";
    }
    return "other";
}

} // namespace

CSimSession::CSimSession(const CSimSessionParams& params) {
    CSimMonitorConfig config;
    config.deviceNumber = 0;
    config.seed = params.seed;
    config.clockStart = params.clockStart > 0 ? params.clockStart : DefaultClockStart();
    m_monitor = &m_backend.AddMonitor(config);

    // Starts from the monitor's own values for the type; a parameter of 0 or less counts as not
    // given and leaves its value alone.
    CSimAnimalParams animal = m_monitor->Animal(params.animal);
    if (params.sbp > 0) {
        animal.sbp = params.sbp;
    }
    if (params.dbp > 0) {
        animal.dbp = params.dbp;
    }
    if (params.heartRate > 0) {
        animal.heartRate = params.heartRate;
    }
    m_monitor->SetAnimal(params.animal, animal);
    DeviceMenu menu = m_monitor->Menu();
    menu.type = static_cast<std::uint8_t>(params.animal);
    // The cuff limit well above the animal's systolic pressure, as an operator would set it.
    int press = static_cast<int>(animal.sbp) + 60;
    // The limit goes in as tens above 100, rounded up and kept within 0 to 25: a systolic pressure
    // of 125 gives 185, then (85 + 9) / 10 = 9, thus 190.
    menu.press = static_cast<std::uint8_t>(std::clamp((press - 100 + 9) / 10, 0, 25));
    m_monitor->SetMenu(menu);
    AnimalInfo info;
    info.animalNo = "1";
    info.studyNo = "SIM";
    info.weight = params.animal == ESimAnimal::Rat ? "300g" : "25g";
    info.comment = std::string("simulated ") + AnimalName(params.animal) + " seed " +
                   std::to_string(params.seed);
    m_monitor->SetAnimalInfo(info);

    m_wallClock.Set(config.clockStart);
    m_doc = std::make_unique<CTenvraDoc>(m_profile, m_wallClock, m_prompt, params.dataFolder);
    m_doc->SetFrame(&m_frame);
    m_doc->Pref().SetDataFolder(params.dataFolder);
    m_doc->Pref().SetOutputFile(0);   // always keep the measurement
    m_doc->Pref().SetFilenameType(1); // DDhhmmss: one name per second
    m_doc->Pref().SetTimerMode(0);

    m_handle = m_backend.Open(m_backend.PathOf(0));
    if (m_handle) {
        m_handle->OpenPipes();
        // The connection's set-up: version (it selects the animal layout), then the animal.
        m_handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0);
        // The version reply must be taken in before the animal is asked for, since the layout of
        // the animal packet depends on it.
        Pump();
        std::uint8_t ask[ANIMAL_REQUEST_SIZE] = {};
        m_handle->ControlOut(REQ_GET_ANIMAL, 0, 0, ask, sizeof ask);
        Pump();
        Command(CR_VIEW);
    }
}

// The document points to m_frame and the handle came from m_backend; both ties are cut here,
// before any member is destroyed.
CSimSession::~CSimSession() {
    m_doc->SetFrame(nullptr);
    m_handle.reset();
}

std::string CSimSession::Save(std::string& error) {
    if (!m_doc->DecideSave()) {
        error = "the result is not to be kept";
        return std::string();
    }
    m_doc->AddHistoryRow(m_doc->ResultError());
    const std::string planned = m_doc->MakeFileName();
    // Messages of earlier saves may still be in the list, so the search below starts behind them.
    const std::size_t before = m_frame.messages.size();
    switch (m_doc->WriteDataFile()) {
    case 0:
        break;
    case -1:
        error = "the monitor marked the result as not to be stored";
        return std::string();
    default: {
        const int why = m_doc->LastWriteError();
        error =
            "the data file could not be written: " +
            (why == EEXIST ? std::string("every numbered name is taken") : SystemErrorText(why));
        return std::string();
    }
    }
    // A generated name that was taken already: the document says which one it used.
    const std::string prefix = "Saved as ";
    for (std::size_t i = before; i < m_frame.messages.size(); ++i) {
        const std::string& m = m_frame.messages[i];
        if (m.compare(0, prefix.size(), prefix) == 0) {
            // The message gives only the name, so the folder comes from the planned path: "d/a"
            // and "Saved as b" give "d/b".
            return planned.substr(0, planned.rfind('/') + 1) + m.substr(prefix.size());
        }
    }
    return planned;
}

bool CSimSession::Command(int code) {
    return m_handle &&
           m_handle->ControlOut(REQ_SEND_CMD, static_cast<std::uint16_t>(code), 0, nullptr, 0);
}

// Handles packets until a read yields no data and tells whether a result was completed on the way.
// It does not advance the clock itself.
bool CSimSession::Pump() {
    bool took = false;
    for (;;) {
        std::uint8_t packet[PACKET_SIZE] = {};
        CUsbReadResult r = m_handle->ReadPacket(packet, sizeof packet, 0);
        if (r.outcome != EUsbRead::Data) {
            return took;
        }
        switch (PacketType(packet, r.length)) {
        case PKT_LIVE:
            std::memset(m_doc->m_livePacket, 0, PACKET_SIZE);
            std::memcpy(m_doc->m_livePacket, packet, r.length);
            m_doc->m_liveLength = r.length;
            m_doc->ParseWavePacket();
            break;
        case PKT_RESULT_A:
        case PKT_RESULT_B:
        case PKT_RESULT_C:
            // The parts gather in m_resultBlock, possibly over several calls; the document takes
            // the result only when PlaceResultPart reports it complete.
            if (PlaceResultPart(packet, r.length, m_doc->m_resultBlock) == RESULT_PART_COMPLETE) {
                m_doc->TakeResult();
                m_doc->MarkRecordEnd();
                m_doc->SetPhase(PHASE_RESULT);
                took = true;
            }
            break;
        case PKT_ANIMAL:
            std::memset(m_doc->m_animalPacket, 0, PACKET_SIZE);
            std::memcpy(m_doc->m_animalPacket, packet, r.length);
            m_doc->m_animalLength = r.length;
            m_doc->DecodeAnimalPacket();
            break;
        case PKT_DEV_VER:
            m_doc->SetDeviceVersion(DecodeVersionPacket(packet, r.length));
            m_doc->SetVersionRead(1);
            break;
        default:
            break;
        }
    }
}

// Part steps are rounded up: 50 ms runs at t = 0, 20 and 40 and so passes 60 ms.
void CSimSession::Idle(int ms) {
    for (int t = 0; t < ms; t += kStepMs) {
        m_clock.AdvanceMs(kStepMs);
        m_wallClock.Set(m_monitor->ClockSeconds());
        Pump();
    }
}

bool CSimSession::Measure(std::string& error) {
    if (!m_handle) {
        error = "the simulated monitor could not be opened";
        return false;
    }
    // Takes in what was waiting before START; the return value is dropped, so a result completed
    // here does not count as this measurement's.
    Pump();
    if (!Command(CMD_KEY_START)) {
        error = "the monitor did not take START";
        return false;
    }
    m_doc->SetPhase(PHASE_REQUESTED);
    for (int t = 0; t < kMeasureLimitMs; t += kStepMs) {
        m_clock.AdvanceMs(kStepMs);
        m_wallClock.Set(m_monitor->ClockSeconds());
        if (Pump()) {
            Command(CR_VIEW); // back to the live wave, as the frame does after a result
            m_doc->SetPhase(PHASE_IDLE);
            return true;
        }
    }
    error = "no result within a minute";
    return false;
}
