#include "sim/sim_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/wall_clock.h"

namespace {

constexpr std::size_t kMaxQueued = 4096; // about 160 s of live packets
constexpr double kRateShownAbove = 0.2;  // envelope below which no pulse rate is shown
constexpr double kErrorShownAfter = 1.0; // seconds into the failing phase

// Civil calendar without a zone (the monitor keeps none).
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DeviceClock CivilFromSeconds(std::int64_t s) {
    std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    std::int64_t rest = s - days * 86400;
    DeviceClock c;
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    c.dayOfWeek = static_cast<int>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2));
    return c;
}

std::int64_t SecondsFromCivil(const DeviceClock& c) {
    return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

std::int16_t Clamp12(double v) {
    long r = std::lround(v);
    return static_cast<std::int16_t>(std::clamp<long>(r, -2048, 2047));
}

} // namespace

std::int64_t SimClockSeconds(const DeviceClock& clock) {
    return SecondsFromCivil(clock);
}

DeviceClock SimClockFromSeconds(std::int64_t seconds) {
    return CivilFromSeconds(seconds);
}

CSimMonitor::CSimMonitor(ISimClock& clock, const CSimMonitorConfig& config)
    : m_clock(clock), m_config(config), m_random(config.seed), m_train(m_random) {
    m_location =
        config.location.empty() ? "sim-" + std::to_string(config.deviceNumber) : config.location;
    m_version = config.version;
    m_startUs = clock.NowUs();
    m_clockBaseUs = m_startUs;
    if (config.clockStart >= 0) {
        m_clockBase = config.clockStart;
    } else {
        CLocalTime now = CSystemClock().LocalNow();
        DeviceClock c;
        c.year = now.year;
        c.month = now.month;
        c.day = now.day;
        c.hour = now.hour;
        c.minute = now.minute;
        c.second = now.second;
        m_clockBase = SecondsFromCivil(c);
    }
    for (int i = 0; i < 3; ++i) {
        m_animals[i] = SimAnimalDefaults(static_cast<ESimAnimal>(i));
    }
    m_menu.press = 10; // 200 mmHg
    m_menu.sense = 4;
    m_menu.autoS = 0;
    m_menu.switches = 0x02 | 0x04 | 0x10; // DBP, USB, SOUND
    m_menu.speed = 1;
    m_menu.type = 0;
    m_menu.kept = 0x5A;
    m_animal.animalNo = "0001";
    m_animal.studyNo = "01";
    m_train.SetAnimal(m_animals[0]);
    m_wakerId = clock.AddWaker([this] { Wake(); });
}

CSimMonitor::~CSimMonitor() {
    m_clock.RemoveWaker(m_wakerId);
}

std::uint16_t CSimMonitor::ProductId() const {
    return static_cast<std::uint16_t>(0x100 + m_config.deviceNumber);
}

void CSimMonitor::GetDeviceDescriptor(std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) const {
    std::uint16_t pid = ProductId();
    const std::uint8_t bytes[USB_DEVICE_DESCRIPTOR_SIZE] = {
        18,
        1,
        0x00,
        0x02, // bLength, DEVICE, bcdUSB 2.00
        0xFF,
        0x00,
        0x00,
        64, // vendor-specific class, EP0 of 64 bytes
        SIM_VENDOR_ID & 0xFF,
        SIM_VENDOR_ID >> 8,
        static_cast<std::uint8_t>(pid & 0xFF),
        static_cast<std::uint8_t>(pid >> 8),
        0x05,
        0x01, // bcdDevice 1.05
        0,
        0,
        0,
        1, // no strings, one configuration
    };
    std::memcpy(d, bytes, sizeof d);
}

// ---- bus -------------------------------------------------------------------------------

bool CSimMonitor::IsPresent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPresent;
}

bool CSimMonitor::IsWorking() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPresent && !m_bDead;
}

std::uint64_t CSimMonitor::PlugGeneration() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugGeneration;
}

void CSimMonitor::SetPresent(bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (present == m_bPresent) {
        return;
    }
    CatchUp();
    m_bPresent = present;
    if (present) {
        // A replugged monitor starts afresh on the bus: new generation, pipes clear, and it
        // powers up in View.
        ++m_plugGeneration;
        m_bInStalled = m_bDeviceError = m_bResetFails = m_bDead = false;
        m_inQueue.clear();
        m_openPairs = 0;
        AbortMeasurement(DEV_STATE_VIEW);
    }
    m_cond.notify_all();
}

void CSimMonitor::Interrupt(std::uint64_t* cancelCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++*cancelCount;
    m_cond.notify_all();
}

std::uint64_t CSimMonitor::CancelCount(const std::uint64_t* cancelCount) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return *cancelCount;
}

void CSimMonitor::Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cond.notify_all();
}

void CSimMonitor::HangIfAsked(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t gen = m_plugGeneration;
    auto gone = [&] { return !m_bPresent || gen != m_plugGeneration; };
    // An unplug ends a hang or a hold early, as the host controller would fail the transfer.
    if (m_holdCount > 0) {
        --m_holdCount;
        ++m_held;
        const std::uint64_t release = m_releaseCount;
        m_cond.notify_all(); // HeldControls changed
        m_cond.wait(lock, [&] { return gone() || release != m_releaseCount; });
        --m_held;
    }
    if (m_hangCount > 0) {
        --m_hangCount;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_hangMs);
        m_cond.wait_until(lock, until, gone);
    }
}

bool CSimMonitor::ControlIn(std::uint8_t request, std::uint16_t value, std::uint8_t* data,
                            std::size_t length, std::size_t* actual) {
    (void)value;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (actual) {
        *actual = 0;
    }
    HangIfAsked(lock);
    if (!m_bPresent || m_bDead) {
        return false;
    }
    CatchUp();
    return ControlInLocked(request, data, length, actual);
}

bool CSimMonitor::ControlOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* data,
                             std::size_t length) {
    std::unique_lock<std::mutex> lock(m_mutex);
    HangIfAsked(lock);
    if (!m_bPresent || m_bDead) {
        return false;
    }
    CatchUp();
    bool ok = ControlOutLocked(request, value, data, length);
    m_cond.notify_all();
    return ok;
}

bool CSimMonitor::ControlInLocked(std::uint8_t request, std::uint8_t* data, std::size_t length,
                                  std::size_t* actual) {
    std::uint8_t record[8] = {};
    std::size_t size = 0;
    switch (request) {
    case REQ_GET_STATE:
        record[0] = EncodeDeviceState(m_nState);
        size = 1;
        break;
    case REQ_GET_MENU: {
        std::uint8_t menu[DEVICE_MENU_SIZE];
        EncodeDeviceMenu(m_menu, menu);
        std::memcpy(record, menu, sizeof menu);
        size = DEVICE_MENU_SIZE;
        break;
    }
    case REQ_GET_TIME: {
        std::uint8_t clock[DEVICE_CLOCK_SIZE];
        EncodeClockBcd(CivilFromSeconds(ClockSecondsLocked()), clock);
        std::memcpy(record, clock, sizeof clock);
        size = DEVICE_CLOCK_SIZE;
        break;
    }
    case REQ_GET_STATUS: {
        DeviceStatus status;
        status.heaterEnabled = m_bHeaterEnabled;
        status.setPoint = m_setPoint;
        status.heaterPresent = m_bHeaterPresent;
        status.temperature = static_cast<std::int16_t>(std::lround(m_temperature * 10.0));
        bool heating = m_bHeaterPresent && m_bHeaterEnabled && m_setPoint != HEATER_OFF;
        status.highlighted = heating && m_temperature * 10.0 < m_setPoint - 5;
        std::uint8_t wire[DEVICE_STATUS_SIZE];
        EncodeDeviceStatus(status, wire);
        std::memcpy(record, wire, sizeof wire);
        size = DEVICE_STATUS_SIZE;
        break;
    }
    default:
        return false; // not an IN request of this monitor: stall
    }
    std::size_t n = std::min(length, size);
    if (n > 0 && data == nullptr) {
        return false;
    }
    if (n > 0) {
        std::memcpy(data, record, n);
    }
    if (actual) {
        *actual = n;
    }
    return true;
}

bool CSimMonitor::ControlOutLocked(std::uint8_t request, std::uint16_t value,
                                   const std::uint8_t* data, std::size_t length) {
    auto need = [&](std::size_t n) { return length >= n && data != nullptr; };
    switch (request) {
    case REQ_SEND_CMD:
        CommandLocked(value);
        return true;
    case REQ_SET_TIME: {
        if (!need(DEVICE_CLOCK_SIZE)) {
            return false;
        }
        std::uint8_t record[DEVICE_CLOCK_SIZE];
        std::memcpy(record, data, sizeof record);
        DeviceClock c;
        if (!DecodeClockSet(record, c)) {
            return false; // a date the monitor cannot keep: refused, clock unchanged
        }
        m_clockBase = SecondsFromCivil(c);
        m_clockBaseUs = m_clock.NowUs();
        return true;
    }
    case REQ_SET_MENU: {
        if (!need(DEVICE_MENU_SIZE)) {
            return false;
        }
        std::uint8_t record[DEVICE_MENU_SIZE];
        std::memcpy(record, data, sizeof record);
        DeviceMenu m = DecodeDeviceMenu(record);
        // Out-of-range values are refused one by one; the rest is taken.
        if (m.press <= 25) {
            m_menu.press = m.press;
        }
        if (m.sense <= 7) {
            m_menu.sense = m.sense;
        }
        if (m.autoS <= 10) {
            m_menu.autoS = m.autoS;
        }
        m_menu.switches = m.switches & 0x3F;
        if (m.speed <= 2) {
            m_menu.speed = m.speed;
        }
        if (m.type <= 2) {
            m_menu.type = m.type;
        }
        m_menu.kept = m.kept;
        if (m_nState != DEV_STATE_PRESS && m_nState != DEV_STATE_RECORD) {
            m_train.SetAnimal(m_animals[static_cast<int>(AnimalType())]);
        }
        return true;
    }
    case REQ_GET_ANIMAL:
        if (!need(ANIMAL_REQUEST_SIZE)) {
            return false;
        }
        QueueAnimal();
        return true;
    case REQ_GET_VERSION:
        ++m_versionRequests;
        if (m_unansweredVersions != 0) {
            if (m_unansweredVersions > 0) {
                --m_unansweredVersions;
            }
            return true;
        }
        QueueVersion();
        return true;
    case REQ_SET_HEATER: {
        if (!need(HEATER_REQUEST_SIZE)) {
            return false;
        }
        std::uint8_t record[HEATER_REQUEST_SIZE];
        std::memcpy(record, data, sizeof record);
        bool setOn = false;
        std::int16_t setPoint = 0;
        DecodeHeaterRequest(record, setOn, setPoint);
        if (setPoint != HEATER_OFF && (setPoint < 300 || setPoint > 400)) {
            return false; // outside the warmer's range
        }
        m_bHeaterEnabled = setOn;
        m_setPoint = setPoint;
        return true;
    }
    default:
        return false;
    }
}

CUsbReadResult CSimMonitor::ReadIn(std::uint8_t* buffer, std::size_t size) {
    return ReadInWait(buffer, size, 0, nullptr, 0);
}

CUsbReadResult CSimMonitor::ReadInWait(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs,
                                       const std::uint64_t* cancelCount, std::uint64_t cancelSeen) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!m_bPresent || m_bDead || m_bDeviceError) {
            return {EUsbRead::DeviceError, 0};
        }
        if (m_bInStalled) {
            return {EUsbRead::BrokenPipe, 0};
        }
        CatchUp();
        if (!m_inQueue.empty()) {
            Packet p = m_inQueue.front();
            m_inQueue.pop_front();
            std::size_t n = std::min(size, p.length);
            if (n > 0) {
                std::memcpy(buffer, p.bytes.data(), n);
            }
            return {EUsbRead::Data, n};
        }
        if (cancelCount && *cancelCount != cancelSeen) {
            return {EUsbRead::Nothing, 0};
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline && !m_bReadsIgnoreTimeout) {
            return {EUsbRead::Nothing, 0};
        }
        // Sleep until the open packet would be full, the deadline, or a wake.
        auto until = m_bReadsIgnoreTimeout ? now + std::chrono::seconds(1) : deadline;
        int missing = Streaming() ? SIM_PAIRS_PER_PACKET - m_openPairs : 5;
        std::int64_t real = m_clock.RealUsUntil(TickTimeUs(m_tick + missing));
        if (real >= 0) {
            until =
                std::min(until, now + std::chrono::microseconds(std::max<std::int64_t>(real, 200)));
        }
        m_cond.wait_until(lock, until);
    }
}

bool CSimMonitor::WriteOut(const std::uint8_t* data, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPresent || m_bDead || data == nullptr || length == 0 || length > PACKET_SIZE) {
        return false;
    }
    CatchUp();
    switch (data[0] & 0x0F) {
    case PKT_ANIMAL:
        m_animal = DecodeAnimalPacket(data, length, IsLongAnimalLayout(m_version));
        break;
    case PKT_PC_VER:
        m_pcVersion = DecodeVersionPacket(data, length);
        break;
    default:
        break; // the monitor takes nothing else from the host
    }
    return true;
}

bool CSimMonitor::ResetPipe(EUsbPipe pipe) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPresent || m_bDead) {
        return false;
    }
    if (pipe == EUsbPipe::In) {
        m_bInStalled = false;
    }
    return true;
}

bool CSimMonitor::ResetDevice() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPresent || m_bDead) {
        return false;
    }
    if (m_bDeviceError && m_bResetFails) {
        m_bDead = true; // still on the bus, but answers nothing until replugged
        m_cond.notify_all();
        return false;
    }
    m_bDeviceError = false;
    m_bInStalled = false;
    return true;
}

// ---- commands and states ---------------------------------------------------------------

void CSimMonitor::Command(int code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    CommandLocked(code);
    m_cond.notify_all();
}

void CSimMonitor::CommandLocked(int code) {
    m_commands.push_back(code);
    switch (code) {
    case CMD_LINK:
        ++m_linkCommands; // the monitor only notes that a computer is attached
        return;
    case CMD_KEY_START:
        switch (m_nState) {
        case DEV_STATE_VIEW:
            BeginPress();
            break;
        case DEV_STATE_PRESS:
        case DEV_STATE_RECORD:
            EnterCancel();
            break;
        case DEV_STATE_RESULT:
        case DEV_STATE_WAIT:
            EnterView();
            break;
        default:
            break; // Menu, Animal, adjust, Browse SD: START belongs to their own dialogs
        }
        return;
    case CMD_KEY_UP:
    case CMD_KEY_DOWN:
        // In View the arrow keys step the SENSE setting, as on the front panel.
        if (m_nState == DEV_STATE_VIEW) {
            int s = m_menu.sense + (code == CMD_KEY_UP ? 1 : -1);
            m_menu.sense = static_cast<std::uint8_t>(std::clamp(s, 0, 7));
        }
        return;
    case CR_VIEW:
        if (m_nState != DEV_STATE_VIEW) {
            AbortMeasurement(DEV_STATE_VIEW);
        }
        return;
    case CR_RESTARTVIEW:
        // Restarts the live sweep from ring position 0. Only View has a sweep to restart:
        // a measurement goes on, and Result stays until START or CR_VIEW.
        if (m_nState == DEV_STATE_VIEW) {
            EnterView();
        }
        return;
    default:
        return; // other codes are accepted and ignored
    }
}

void CSimMonitor::EnterView() {
    FlushLive();
    m_nState = DEV_STATE_VIEW;
    m_stateTime = 0;
    m_position = 0;
    m_bStartMark = false;
}

void CSimMonitor::AbortMeasurement(int nextState) {
    m_pendingError = 0;
    m_bHolding = false;
    m_rec = CSimRecording();
    if (nextState == DEV_STATE_VIEW) {
        EnterView();
    } else {
        FlushLive();
        m_nState = nextState;
        m_stateTime = 0;
    }
}

void CSimMonitor::BeginPress() {
    m_nState = DEV_STATE_PRESS;
    m_stateTime = 0;
    m_bHolding = false;
    m_targetMmHg = PressToMmHg(m_menu.press);
    m_pendingError = m_nextError;
    m_nextError = 0;
    // Each measurement meets the animal a little differently.
    CSimAnimalParams a = m_animals[static_cast<int>(AnimalType())];
    double shift = a.pressureVariability * std::clamp(m_random.Normal(), -3.0, 3.0);
    double spread = 0.5 * a.pressureVariability * std::clamp(m_random.Normal(), -3.0, 3.0);
    a.sbp += shift + spread;
    a.dbp += shift - 0.5 * spread;
    if (a.mbp > 0) {
        a.mbp += shift;
    }
    if (m_pendingError == SIM_ERROR_LO) {
        a.oscAmplitude *= 0.02;
    } else if (m_pendingError == SIM_ERROR_HI) {
        a.sbp = m_targetMmHg + 40.0;
        a.dbp = m_targetMmHg - 20.0;
        a.mbp = 0;
    }
    m_rec = CSimRecording();
    m_rec.truth = a;
    m_train.SetAnimal(a);
}

void CSimMonitor::BeginRecord() {
    FlushLive();
    m_nState = DEV_STATE_RECORD;
    m_stateTime = 0;
    m_position = 0;
    m_bStartMark = true;
    const auto& a = m_rec.truth;
    // A few mmHg per beat, but fast enough for the recording to fit the ring.
    double perBeat = SIM_DEFLATE_PER_BEAT * std::max(30.0, a.heartRate) / 60.0;
    double fit = (m_pressMmHg - SIM_RECORD_END) / (0.95 * RING_SIZE / SIM_SAMPLE_RATE);
    m_deflateRate = std::max(perBeat, fit);
    m_rec.press.reserve(RING_SIZE);
    m_rec.osc.reserve(RING_SIZE);
}

void CSimMonitor::FinishRecord() {
    FlushLive();
    const int n = static_cast<int>(m_rec.press.size());
    auto beats = SimFindBeats(m_rec.press.data(), m_rec.osc.data(), n, m_rec.beatStarts);
    m_rec.evaluation = SimEvaluate(beats, SIM_SAMPLE_RATE);
    if (m_pendingError != 0 && m_rec.evaluation.error == 0) {
        m_rec.evaluation.error = m_pendingError;
    }
    const auto& ev = m_rec.evaluation;
    ResultBlock r;
    r.error = static_cast<std::uint8_t>(ev.error);
    r.rate = static_cast<std::int16_t>(ev.rate);
    if (ev.error == 0) {
        r.sbp = static_cast<std::int16_t>(ev.sbp);
        r.mbp = static_cast<std::int16_t>(ev.mbp);
        r.dbp = static_cast<std::int16_t>(ev.dbp);
        r.mark1 = static_cast<std::int16_t>(ev.mark1);
        r.mark2 = static_cast<std::int16_t>(ev.mark2);
        for (std::size_t i = 0; i < ev.pulseMarks.size() && i < RESULT_PULSE_MARKS; ++i) {
            r.pulseMarks[i] = static_cast<std::int16_t>(ev.pulseMarks[i]);
        }
    } else {
        r.sbp = r.mbp = r.dbp = -2;
    }
    SendResult(r);
}

void CSimMonitor::SendResult(const ResultBlock& partial) {
    ResultBlock r = partial;
    r.store = 1;
    r.number = static_cast<std::int16_t>(m_measureNumber++);
    DeviceClock c = CivilFromSeconds(ClockSecondsLocked());
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", c.year % 100, c.month, c.day,
                  c.hour, c.minute, c.second);
    r.stamp = stamp;
    std::uint8_t block[RESULT_BLOCK_SIZE];
    EncodeResultBlock(r, block);
    for (int type : {PKT_RESULT_A, PKT_RESULT_B, PKT_RESULT_C}) {
        Packet p;
        std::uint8_t bytes[PACKET_SIZE];
        EncodeResultPart(block, type, bytes);
        std::memcpy(p.bytes.data(), bytes, PACKET_SIZE);
        p.length = PACKET_SIZE;
        Queue(p);
    }
    m_rec.result = r;
    m_last = m_rec;
    m_bHaveLast = true;
    m_rec = CSimRecording();
    m_pendingError = 0;
    m_nState = DEV_STATE_RESULT;
    m_stateTime = 0;
    m_train.SetAnimal(m_animals[static_cast<int>(AnimalType())]);
}

void CSimMonitor::EnterCancel() {
    AbortMeasurement(DEV_STATE_CANCEL);
    m_train.SetAnimal(m_animals[static_cast<int>(AnimalType())]);
}

bool CSimMonitor::Streaming() const {
    return m_nState == DEV_STATE_VIEW || m_nState == DEV_STATE_PRESS ||
           m_nState == DEV_STATE_RECORD || m_nState == DEV_STATE_ADJUST;
}

ESimAnimal CSimMonitor::AnimalType() const {
    return static_cast<ESimAnimal>(std::min<int>(m_menu.type, 2));
}

double CSimMonitor::GainNow() const {
    return SimSenseGain(m_menu.sense);
}

// ---- the tick model --------------------------------------------------------------------

std::int64_t CSimMonitor::TickTimeUs(std::int64_t tick) const {
    return m_startUs + tick * 1000000 / SIM_SAMPLE_RATE;
}

void CSimMonitor::CatchUp() {
    const std::int64_t owed = (m_clock.NowUs() - m_startUs) * SIM_SAMPLE_RATE / 1000000;
    while (m_tick < owed) {
        Tick();
        ++m_tick;
    }
}

void CSimMonitor::Tick() {
    constexpr double dt = 1.0 / SIM_SAMPLE_RATE;
    static const double kDump = std::exp(-dt / SIM_DUMP_TAU);
    static const double kWarm = 1.0 - std::exp(-dt / SIM_HEATER_TAU);
    m_stateTime += dt;

    switch (m_nState) {
    case DEV_STATE_PRESS:
        if (m_pendingError == SIM_ERROR_AIR) {
            m_pressMmHg = std::min(SIM_AIR_LIMIT, m_pressMmHg + SIM_INFLATE_RATE * 0.1 * dt);
        } else if (!m_bHolding) {
            m_pressMmHg += SIM_INFLATE_RATE * dt;
            if (m_pressMmHg >= m_targetMmHg) {
                m_pressMmHg = m_targetMmHg;
                m_bHolding = true;
                m_stateTime = 0;
            }
        }
        break;
    case DEV_STATE_RECORD:
        m_pressMmHg = std::max(0.0, m_pressMmHg - m_deflateRate * dt);
        break;
    default:
        m_pressMmHg *= kDump;
        break;
    }

    bool heating = m_bHeaterPresent && m_bHeaterEnabled && m_setPoint != HEATER_OFF;
    double target = heating ? m_setPoint / 10.0 : SIM_AMBIENT_TEMPERATURE;
    m_temperature += (target - m_temperature) * kWarm;

    const auto& animal = m_train.Animal();
    CSimPulseTrain::Sample s = m_train.Next(dt, m_pressMmHg, GainNow());
    std::int16_t press =
        Clamp12(m_pressMmHg * 2.0 + s.ripple + animal.pressNoise * m_random.Normal());
    std::int16_t osc = Clamp12(s.osc);

    bool finish = false;
    if (m_nState == DEV_STATE_RECORD) {
        int index = static_cast<int>(m_rec.press.size());
        if (s.beatStart) {
            m_rec.beatStarts.push_back(index);
        }
        m_rec.press.push_back(press);
        m_rec.osc.push_back(osc);
        finish = m_pressMmHg <= SIM_RECORD_END || index + 1 >= RING_SIZE;
    }

    if (Streaming()) {
        if (m_openPairs == 0) {
            m_live = LivePacket();
            m_live.positionWord =
                m_bStartMark ? LIVE_START_WORD : static_cast<std::uint16_t>(m_position);
            m_bStartMark = false;
        }
        m_live.press[m_openPairs] = press;
        m_live.osc[m_openPairs] = osc;
        ++m_openPairs;
        m_live.heartRate =
            static_cast<std::int16_t>(s.envelope >= kRateShownAbove ? m_train.RecentRate() : 0);
        bool failing = m_pendingError != 0 &&
                       (m_nState == DEV_STATE_RECORD ||
                        (m_nState == DEV_STATE_PRESS && m_pendingError == SIM_ERROR_AIR));
        m_live.error = static_cast<std::uint8_t>(
            failing && m_stateTime >= kErrorShownAfter ? m_pendingError : 0);
        m_live.sense = m_menu.sense;
        m_position = (m_position + 1) % RING_SIZE;
        if (m_openPairs == SIM_PAIRS_PER_PACKET) {
            FlushLive();
        }
    }

    if (finish) {
        FinishRecord();
    } else if (m_nState == DEV_STATE_PRESS) {
        if (m_pendingError == SIM_ERROR_AIR && m_stateTime >= SIM_AIR_GIVE_UP) {
            FlushLive();
            ResultBlock r;
            r.error = SIM_ERROR_AIR;
            r.sbp = r.mbp = r.dbp = -2;
            m_rec.evaluation.error = SIM_ERROR_AIR;
            SendResult(r);
        } else if (m_bHolding && m_stateTime >= SIM_PRESS_HOLD) {
            BeginRecord();
        }
    } else if (m_nState == DEV_STATE_CANCEL && m_stateTime >= SIM_CANCEL_HOLD) {
        EnterView();
    }
}

void CSimMonitor::FlushLive() {
    if (m_openPairs == 0) {
        return;
    }
    m_live.pairs = m_openPairs;
    m_live.declaredPairs = m_openPairs;
    Packet p;
    std::uint8_t bytes[PACKET_SIZE];
    EncodeLivePacket(m_live, bytes);
    std::memcpy(p.bytes.data(), bytes, PACKET_SIZE);
    p.length = PACKET_SIZE;
    p.live = true;
    m_openPairs = 0;
    Queue(p);
}

void CSimMonitor::Queue(const Packet& packet) {
    if (m_inQueue.size() >= kMaxQueued) {
        // Nobody reads: the oldest live packet gives way, answers and results never do.
        auto it = std::find_if(m_inQueue.begin(), m_inQueue.end(),
                               [](const Packet& p) { return p.live; });
        if (it != m_inQueue.end()) {
            m_inQueue.erase(it);
        }
    }
    m_inQueue.push_back(packet);
    m_cond.notify_all();
}

void CSimMonitor::QueueAnimal() {
    Packet p;
    std::uint8_t bytes[PACKET_SIZE] = {};
    bytes[0] = PKT_ANIMAL;
    EncodeAnimalPacket(m_animal, IsLongAnimalLayout(m_version), bytes);
    std::memcpy(p.bytes.data(), bytes, PACKET_SIZE);
    p.length = PACKET_SIZE;
    Queue(p);
}

void CSimMonitor::QueueVersion() {
    Packet p;
    std::uint8_t bytes[PACKET_SIZE];
    EncodeVersionPacket(PKT_DEV_VER, m_version, bytes);
    std::memcpy(p.bytes.data(), bytes, PACKET_SIZE);
    p.length = PACKET_SIZE;
    Queue(p);
}

std::int64_t CSimMonitor::ClockSecondsLocked() const {
    return m_clockBase + (m_clock.NowUs() - m_clockBaseUs) / 1000000;
}

// ---- front panel, parameters, faults, observations --------------------------------------

int CSimMonitor::State() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    return m_nState;
}

void CSimMonitor::EnterState(int state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    if (state == DEV_STATE_VIEW) {
        AbortMeasurement(DEV_STATE_VIEW);
    } else if (state == DEV_STATE_MENU || state == DEV_STATE_WAIT || state == DEV_STATE_ANIMAL ||
               state == DEV_STATE_ADJUST || state == DEV_STATE_BROWSE_SD ||
               state == DEV_STATE_CANCEL) {
        AbortMeasurement(state);
        m_train.SetAnimal(m_animals[static_cast<int>(AnimalType())]);
    }
    m_cond.notify_all();
}

void CSimMonitor::LeaveToView() {
    EnterState(DEV_STATE_VIEW);
}

void CSimMonitor::CancelMeasurement() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    if (m_nState == DEV_STATE_PRESS || m_nState == DEV_STATE_RECORD) {
        EnterCancel();
    }
    m_cond.notify_all();
}

void CSimMonitor::SetMenu(const DeviceMenu& menu) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    m_menu = menu;
    m_menu.press = std::min<std::uint8_t>(menu.press, 25);
    m_menu.sense = std::min<std::uint8_t>(menu.sense, 7);
    m_menu.type = std::min<std::uint8_t>(menu.type, 2);
    if (m_nState != DEV_STATE_PRESS && m_nState != DEV_STATE_RECORD) {
        m_train.SetAnimal(m_animals[static_cast<int>(AnimalType())]);
    }
}

DeviceMenu CSimMonitor::Menu() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_menu;
}

void CSimMonitor::SetAnimalInfo(const AnimalInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_animal = info;
}

AnimalInfo CSimMonitor::GetAnimalInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_animal;
}

void CSimMonitor::SetAnimal(ESimAnimal animal, const CSimAnimalParams& params) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    m_animals[static_cast<int>(animal)] = params;
    if (animal == AnimalType() && m_nState != DEV_STATE_PRESS && m_nState != DEV_STATE_RECORD) {
        m_train.SetAnimal(params);
    }
}

CSimAnimalParams CSimMonitor::Animal(ESimAnimal animal) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_animals[static_cast<int>(animal)];
}

void CSimMonitor::SetVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version.substr(0, VERSION_TEXT_MAX);
}

std::string CSimMonitor::Version() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

void CSimMonitor::SetHeaterPresent(bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    m_bHeaterPresent = present;
}

double CSimMonitor::Temperature() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    return m_temperature;
}

std::int64_t CSimMonitor::ClockSeconds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ClockSecondsLocked();
}

void CSimMonitor::SetUnansweredVersionRequests(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unansweredVersions = count;
}

void CSimMonitor::StallInPipe() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bInStalled = true;
    m_cond.notify_all();
}

void CSimMonitor::InjectDeviceError(bool resetSucceeds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDeviceError = true;
    m_bResetFails = !resetSucceeds;
    m_cond.notify_all();
}

void CSimMonitor::HangControl(unsigned delayMs, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangMs = delayMs;
    m_hangCount = std::max(0, count);
}

void CSimMonitor::HoldControl(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdCount = std::max(0, count);
}

void CSimMonitor::ReleaseControl() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdCount = 0;
    ++m_releaseCount;
    m_cond.notify_all();
}

int CSimMonitor::HeldControls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

bool CSimMonitor::WaitHeldControls(int count, unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_held >= count; });
}

void CSimMonitor::SetReadsIgnoreTimeout(bool ignore) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bReadsIgnoreTimeout = ignore;
}

void CSimMonitor::InjectPacket(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    Packet p;
    p.length = std::min(bytes.size(), PACKET_SIZE);
    std::copy_n(bytes.begin(), p.length, p.bytes.begin());
    m_inQueue.push_back(p);
    m_cond.notify_all();
}

void CSimMonitor::InjectBadPacket(ESimBadPacket kind) {
    std::vector<std::uint8_t> bytes(PACKET_SIZE, 0);
    auto live = [&](int pairs, std::uint16_t position) {
        LivePacket lp;
        lp.declaredPairs = pairs;
        lp.pairs = std::min(pairs, LIVE_MAX_PAIRS);
        lp.positionWord = position;
        lp.heartRate = 600;
        lp.sense = 4;
        for (int i = 0; i < lp.pairs; ++i) {
            lp.press[i] = static_cast<std::int16_t>(10 + i);
            lp.osc[i] = static_cast<std::int16_t>(100 * i);
        }
        std::uint8_t out[PACKET_SIZE];
        EncodeLivePacket(lp, out);
        bytes.assign(out, out + PACKET_SIZE);
    };
    switch (kind) {
    case ESimBadPacket::Empty:
        bytes.clear();
        break;
    case ESimBadPacket::ShortLive:
        live(10, 0);
        bytes.resize(20);
        break;
    case ESimBadPacket::OversizedCount:
        live(15, 0);
        break;
    case ESimBadPacket::OutOfRing:
        live(10, 4000);
        break;
    case ESimBadPacket::NoisyBits:
        live(10, 0);
        bytes[0] |= 0xF0; // the type is the low four bits only
        bytes[1] |= 0xF0; // so is the count
        bytes[7] |= 0xF0; // and the SENSE level
        for (std::size_t i = 8; i < 8 + 4 * 10; i += 2) {
            bytes[i] |= 0xF0; // bits 15-12 of every sample word
        }
        break;
    case ESimBadPacket::UnknownType:
        bytes[0] = 9;
        break;
    case ESimBadPacket::Type1:
        bytes[0] = 1;
        break;
    case ESimBadPacket::Type15:
        bytes[0] = 0x0F;
        break;
    case ESimBadPacket::LoneResultC: {
        ResultBlock r;
        r.sbp = 240;
        r.mbp = 200;
        r.dbp = 170;
        r.rate = 600;
        r.store = 1;
        r.stamp = "260101000000";
        std::uint8_t block[RESULT_BLOCK_SIZE];
        EncodeResultBlock(r, block);
        std::uint8_t out[PACKET_SIZE];
        EncodeResultPart(block, PKT_RESULT_C, out);
        bytes.assign(out, out + PACKET_SIZE);
        break;
    }
    case ESimBadPacket::ShortVersion: {
        std::uint8_t out[PACKET_SIZE];
        EncodeVersionPacket(PKT_DEV_VER, Version(), out);
        bytes.assign(out, out + 10);
        break;
    }
    }
    InjectPacket(bytes);
}

void CSimMonitor::SetNextResultError(int error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextError = error;
}

int CSimMonitor::LinkCommands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_linkCommands;
}

int CSimMonitor::VersionRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_versionRequests;
}

std::string CSimMonitor::PcVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pcVersion;
}

int CSimMonitor::Measurements() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_measureNumber;
}

bool CSimMonitor::LastRecording(CSimRecording& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bHaveLast) {
        return false;
    }
    out = m_last;
    return true;
}

std::vector<int> CSimMonitor::Commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}
