// CSimMonitor: its identity, the USB side (bus, vendor requests, pipes) and the commands.
#include "sim/sim_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/wall_clock.h"

namespace {

// Civil calendar without a zone (the monitor keeps none).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at a year's end. 1970-01-01 becomes year 1969: era 4, year of era 369, day of year
    // 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division rounds toward zero, so negative years are shifted by 399 first; this keeps
    // the year of era within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

std::int64_t SimClockSeconds(const DeviceClock& c) {
    return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

DeviceClock SimClockFromSeconds(std::int64_t s) {
    // Rounds down for times before 1970 too, so that the rest is a time of day within 0..86399.
    // For s = -1 this gives day -1 and rest 86399, that is 23:59:59.
    std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    std::int64_t rest = s - days * 86400;
    DeviceClock c;
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    // Sunday is 0, so day 0 gives 11 % 7 = 4. The remainder of a negative day count can be as low
    // as -6, and adding 11 keeps the sum positive: day -1 gives 10 % 7 = 3.
    c.dayOfWeek = static_cast<int>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    // From here the steps of DaysFromCivil run backwards, again with years that begin in March.
    std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, a plain
    // division would give year 400; the corrected (146096 - 100 + 4 - 1) / 365 gives 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March = 0. Day of year 306 gives 1532 / 153 = 10, which the lines below
    // turn into January, day 306 - 306 + 1 = 1.
    const unsigned mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // The month must be set before this line: January and February move back into the following
    // calendar year.
    c.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2));
    return c;
}

CSimMonitor::CSimMonitor(ISimClock& clock, const CSimMonitorConfig& config)
    : m_clock(clock), m_config(config), m_random(config.seed), m_train(m_random) {
    // With no location given, device number 3 becomes "sim-3".
    m_location =
        config.location.empty() ? "sim-" + std::to_string(config.deviceNumber) : config.location;
    m_version = config.version;
    m_startUs = clock.NowUs();
    // m_clockBase and m_clockBaseUs are a pair: the clock read m_clockBase seconds at the moment
    // m_clockBaseUs. Whoever sets one must set the other, as REQ_SET_TIME does.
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
        m_clockBase = SimClockSeconds(c);
    }
    // The animals must be filled in before SelectAnimal below hands one of them to the pulse
    // train.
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
    SelectAnimal();
    // Registered last, because the clock may call Wake from another thread as soon as it knows the
    // callback, and by then the model must be complete.
    m_wakerId = clock.AddWaker([this] { Wake(); });
}

CSimMonitor::~CSimMonitor() {
    // Runs before the members are destroyed, so the mutex and condition variable that Wake uses
    // still exist while the callback is being removed.
    m_clock.RemoveWaker(m_wakerId);
}

std::uint16_t CSimMonitor::ProductId() const {
    // Device number 3 gives 0x103, which the descriptor carries low byte first as 0x03, 0x01.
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
    // d is a reference to an array, so sizeof d is the whole descriptor and not the size of a
    // pointer.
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
    // The ticks owed up to now still belong to the old plug state, so they are run before it
    // changes.
    CatchUp();
    m_bPresent = present;
    if (present) {
        // A replugged monitor starts afresh on the bus: new generation, pipes clear, and it
        // powers up in View.
        ++m_plugGeneration;
        m_bInStalled = m_bDeviceError = m_bResetFails = m_bDead = false;
        m_inQueue.clear();
        // Cleared before AbortMeasurement, which reaches FlushLive through EnterView, so pairs
        // gathered on the old plug are no longer counted when it runs.
        m_openPairs = 0;
        AbortMeasurement(DEV_STATE_VIEW);
    }
    // Sleeping reads and held transfers look at the plug again and fail. They also compare the
    // generation, so a quick unplug and replug between two of their checks is still noticed.
    m_cond.notify_all();
}

void CSimMonitor::Interrupt(std::uint64_t* cancelCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count changes under the lock that waiters hold while testing it, so a cancel cannot slip
    // in between a waiter's test and its sleep.
    ++*cancelCount;
    m_cond.notify_all();
}

std::uint64_t CSimMonitor::CancelCount(const std::uint64_t* cancelCount) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return *cancelCount;
}

void CSimMonitor::Wake() {
    // Taking the lock first means a reader has either not yet computed its wait or is already
    // asleep and gets the notification.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cond.notify_all();
}

bool CSimMonitor::HangIfAsked(std::unique_lock<std::mutex>& lock, std::uint8_t request,
                              const std::uint64_t* cancelCount) {
    // Called with the lock held. The waits below release it, so other threads can unplug, cancel,
    // release or run their own transfers meanwhile; any model state read before the call may be
    // out of date after it.
    const std::uint64_t gen = m_plugGeneration;
    const std::uint64_t cancelSeen = cancelCount ? *cancelCount : 0;
    auto cancelled = [&] { return cancelCount && *cancelCount != cancelSeen; };
    auto gone = [&] { return !m_bPresent || gen != m_plugGeneration || cancelled(); };
    // An unplug or a cancel ends a hang or a hold early, as the host controller would fail
    // the transfer.
    if (m_holdCount > 0 && (m_holdRequest < 0 || m_holdRequest == request)) {
        // The hold is used up on entry, so with a count of 1 the next matching transfer passes
        // while this one still waits.
        --m_holdCount;
        ++m_held;
        // Waiting for the count to differ from this value, not for a flag, lets one release free
        // all the transfers waiting at that time, while a transfer held later waits for a release
        // of its own.
        const std::uint64_t release = m_releaseCount;
        // The host controller gives up on a transfer left unanswered past the transfer
        // limit, counted on the monitor's clock (which a test moves).
        const std::int64_t limitUs =
            m_clock.NowUs() + static_cast<std::int64_t>(USB_CONTROL_LIMIT_MS) * 1000;
        auto timedOut = [&] { return m_clock.NowUs() >= limitUs; };
        m_cond.notify_all(); // HeldControls changed
        while (!gone() && release == m_releaseCount && !timedOut()) {
            // A negative answer gives no real time to sleep for, so the wait is left to a
            // notification. After each wake the loop tests the clock again.
            const std::int64_t realUs = m_clock.RealUsUntil(limitUs);
            if (realUs < 0) {
                m_cond.wait(lock);
            } else {
                m_cond.wait_for(lock, std::chrono::microseconds(realUs));
            }
        }
        --m_held;
        // A release wins over the limit: if both have happened by the time this thread runs, the
        // transfer goes on.
        if (release == m_releaseCount && timedOut()) {
            m_cond.notify_all();
            return false;
        }
    }
    // A transfer let go from a hold can still use up a hang here; the two faults add up.
    if (m_hangCount > 0) {
        --m_hangCount;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_hangMs);
        // The predicate ends the sleep early on an unplug or a cancel. Other notifications, such
        // as those of ordinary commands, do not shorten the delay.
        m_cond.wait_until(lock, until, gone);
    }
    // A transfer that waited through an unplug belongs to the old plug: it fails even when
    // the monitor is back by now, as the host controller fails it.
    return !gone();
}

bool CSimMonitor::ControlIn(std::uint8_t request, std::uint16_t value, std::uint8_t* data,
                            std::size_t length, std::size_t* actual,
                            const std::uint64_t* cancelCount) {
    (void)value;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (actual) {
        *actual = 0;
    }
    // m_bDead is tested after the wait because a failed reset may have set it meanwhile. An
    // unplugged monitor is already covered by HangIfAsked, even when no hold or hang is armed.
    if (!HangIfAsked(lock, request, cancelCount) || m_bDead) {
        return false;
    }
    // Comes after the wait, so the answer describes the monitor as it is when it answers, not when
    // the request arrived.
    CatchUp();
    return ControlInLocked(request, data, length, actual);
}

bool CSimMonitor::ControlOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* data,
                             std::size_t length, const std::uint64_t* cancelCount) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!HangIfAsked(lock, request, cancelCount) || m_bDead) {
        return false;
    }
    CatchUp();
    bool ok = ControlOutLocked(request, value, data, length);
    // A command can start, stop or restart the stream, so waiting reads must work out again when
    // their next packet is due.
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
        // Failures are used up before substitute records: with one of each armed, the first read
        // stalls and the second returns the record.
        if (m_clockFailCount > 0) {
            --m_clockFailCount;
            return false;
        }
        std::uint8_t clock[DEVICE_CLOCK_SIZE];
        EncodeClockBcd(SimClockFromSeconds(ClockSecondsLocked()), clock);
        if (m_clockRecordCount > 0) {
            --m_clockRecordCount;
            std::memcpy(clock, m_clockRecord, sizeof clock);
        }
        std::memcpy(record, clock, sizeof clock);
        size = DEVICE_CLOCK_SIZE;
        break;
    }
    case REQ_GET_STATUS: {
        DeviceStatus status;
        status.heaterEnabled = m_bHeaterEnabled;
        status.setPoint = m_setPoint;
        status.heaterPresent = m_bHeaterPresent;
        // Sent in tenths of a degree, the unit of m_setPoint: 36.5 degrees becomes 365.
        status.temperature = static_cast<std::int16_t>(std::lround(m_temperature * 10.0));
        // Set while the warmer is heating and more than half a degree below its target: with a set
        // point of 350, below 34.5 degrees.
        status.highlighted = Heating() && m_temperature * 10.0 < m_setPoint - 5;
        std::uint8_t wire[DEVICE_STATUS_SIZE];
        EncodeDeviceStatus(status, wire);
        std::memcpy(record, wire, sizeof wire);
        size = DEVICE_STATUS_SIZE;
        break;
    }
    default:
        return false; // not an IN request of this monitor: stall
    }
    // A shorter buffer gets the start of the record and the call still succeeds, as a short
    // control transfer does. With length 0, data may be null.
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
        // Succeeds for every code, since CommandLocked ignores those it does not know; the code
        // travels in value and needs no data.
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
        m_clockBase = SimClockSeconds(c);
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
        // Keeps the six low switch bits; higher ones are dropped without refusing the block.
        m_menu.switches = m.switches & 0x3F;
        if (m.speed <= 2) {
            m_menu.speed = m.speed;
        }
        if (m.type <= 2) {
            m_menu.type = m.type;
        }
        m_menu.kept = m.kept;
        // The type may have changed. During Press or Record this call does nothing, and the new
        // animal is taken when AbortMeasurement calls it again.
        SelectAnimal();
        return true;
    }
    case REQ_GET_ANIMAL:
        if (!need(ANIMAL_REQUEST_SIZE)) {
            return false;
        }
        // The request itself returns no data: the record is queued for the IN pipe, where the host
        // has to read it. The version request below works the same way.
        QueueAnimal();
        return true;
    case REQ_GET_VERSION:
        ++m_versionRequests;
        // A positive count runs down to 0, while -1 is never decremented and so silences every
        // request. The request succeeds either way; only the packet stays away.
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
        // Tenths of a degree, so 30.0 to 40.0 is accepted, besides the off value. A refused
        // request leaves both the switch and the set point unchanged.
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
    const std::uint64_t gen = m_plugGeneration; // a read never outlives its plug
    for (;;) {
        // Tested again after each wake, and before the queue, so packets still queued are not
        // delivered once the monitor is gone or failed.
        if (!m_bPresent || gen != m_plugGeneration || m_bDead || m_bDeviceError) {
            return {EUsbRead::DeviceError, 0};
        }
        if (m_bInStalled) {
            return {EUsbRead::BrokenPipe, 0};
        }
        CatchUp();
        // Comes before the cancel and timeout tests: a packet already due is handed over even to a
        // cancelled read or one with a timeout of 0.
        if (!m_inQueue.empty()) {
            Packet p = m_inQueue.front();
            m_inQueue.pop_front();
            // Bytes that do not fit the buffer are lost, because the packet has already left the
            // queue. An empty packet still counts as Data, with length 0.
            std::size_t n = std::min(size, p.length);
            if (n > 0) {
                std::memcpy(buffer, p.bytes, n);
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
        // With 3 pairs in the open packet, 7 more ticks fill it. When nothing streams there is no
        // packet to wait for, so the read looks again after 5 ticks.
        int missing = Streaming() ? SIM_PAIRS_PER_PACKET - m_openPairs : 5;
        std::int64_t real = m_clock.RealUsUntil(TickTimeUs(m_tick + missing));
        if (real >= 0) {
            // The floor of 200 microseconds keeps the loop from spinning when the tick is due at
            // once. A negative value sets no limit, which leaves the deadline or a wake.
            until =
                std::min(until, now + std::chrono::microseconds(std::max<std::int64_t>(real, 200)));
        }
        // Counted only around the sleep and under the lock, so whoever sees a nonzero count knows
        // that this read found the queue empty first.
        ++m_waitingReads;
        m_cond.wait_until(lock, until);
        --m_waitingReads;
    }
}

std::size_t CSimMonitor::QueuedPackets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    return m_inQueue.size();
}

int CSimMonitor::WaitingReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingReads;
}

bool CSimMonitor::WriteOut(const std::uint8_t* data, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPresent || m_bDead || data == nullptr || length == 0 || length > PACKET_SIZE) {
        return false;
    }
    CatchUp();
    // The packet type is in the low four bits of the first byte. Other types are dropped, yet the
    // write succeeds.
    switch (data[0] & 0x0F) {
    case PKT_ANIMAL:
        // The layout follows the monitor's version text, so changing m_version changes how the
        // same bytes are read.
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
    // Clears a stall only; a device error stays until ResetDevice. Resetting another pipe succeeds
    // without effect.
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
    // The failing reset is what makes the monitor dead: until then reads fail, but control
    // requests are still answered.
    if (m_bDeviceError && m_bResetFails) {
        m_bDead = true; // still on the bus, but answers nothing until replugged
        m_cond.notify_all();
        return false;
    }
    // Only the faults are cleared. The state, the queued packets and the plug generation stay, so
    // open handles remain valid.
    m_bDeviceError = false;
    m_bInStalled = false;
    return true;
}

// ---- commands and states ---------------------------------------------------------------

void CSimMonitor::Command(int code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes the lock and catches up for the front panel. ControlOutLocked calls CommandLocked
    // directly because it already holds the mutex, which cannot be locked twice by one thread.
    CatchUp();
    CommandLocked(code);
    m_cond.notify_all();
}

void CSimMonitor::CommandLocked(int code) {
    // Drops the oldest code at the limit, while m_commandCount goes on counting; the two differ
    // after 1024 commands.
    if (m_commands.size() >= SIM_COMMAND_LOG_SIZE) {
        m_commands.pop_front();
    }
    m_commands.push_back(code);
    ++m_commandCount;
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
            // Computed as int so that DOWN at 0 gives -1 and is clamped to 0, instead of wrapping
            // round in the 8-bit field. UP at 7 stays at 7.
            int s = m_menu.sense + (code == CMD_KEY_UP ? 1 : -1);
            m_menu.sense = static_cast<std::uint8_t>(std::clamp(s, 0, 7));
        }
        return;
    case CR_VIEW:
        // adjust is left only from the front panel: the program's View request waits.
        if (m_nState != DEV_STATE_VIEW && m_nState != DEV_STATE_ADJUST) {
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
    // Comes first, while the state, position and start mark still belong to the pairs in the open
    // packet; the lines below reset them for the new sweep.
    FlushLive();
    m_nState = DEV_STATE_VIEW;
    m_stateTime = 0;
    m_position = 0;
    m_bStartMark = false;
}

void CSimMonitor::AbortMeasurement(int nextState) {
    m_pendingError = 0;
    m_bHolding = false;
    // Discards the unfinished recording only; m_last keeps the last result sent.
    m_rec = CSimRecording();
    if (nextState == DEV_STATE_VIEW) {
        EnterView();
    } else {
        FlushLive();
        m_nState = nextState;
        m_stateTime = 0;
    }
    // Must follow the state change: SelectAnimal does nothing in Press or Record, so called
    // earlier it would miss a TYPE setting changed during the measurement.
    SelectAnimal();
}

void CSimMonitor::EnterCancel() {
    AbortMeasurement(DEV_STATE_CANCEL);
}

bool CSimMonitor::Streaming() const {
    // Also decides in ReadInWait whether a sleeping read waits for the open packet to fill.
    return m_nState == DEV_STATE_VIEW || m_nState == DEV_STATE_PRESS ||
           m_nState == DEV_STATE_RECORD || m_nState == DEV_STATE_ADJUST;
}

bool CSimMonitor::Heating() const {
    return m_bHeaterPresent && m_bHeaterEnabled && m_setPoint != HEATER_OFF;
}

void CSimMonitor::SelectAnimal() {
    if (m_nState != DEV_STATE_PRESS && m_nState != DEV_STATE_RECORD) {
        m_train.SetAnimal(m_animals[static_cast<int>(AnimalType())]);
    }
}

ESimAnimal CSimMonitor::AnimalType() const {
    // Limits the index to the three entries of m_animals, whatever the settings block holds.
    return static_cast<ESimAnimal>(std::min<int>(m_menu.type, 2));
}

double CSimMonitor::GainNow() const {
    return SimSenseGain(m_menu.sense);
}
