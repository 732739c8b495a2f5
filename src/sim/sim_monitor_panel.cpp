// CSimMonitor's front panel, parameters, fault switches and observations.
#include "sim/sim_monitor.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// ---- front panel, parameters, faults, observations --------------------------------------

int CSimMonitor::State() {
    // CatchUp runs under the same lock before the read, so the caller gets the state as CatchUp
    // leaves it, not as the previous call left it.
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    return m_nState;
}

// A state named in neither branch, such as DEV_STATE_PRESS or DEV_STATE_RECORD, is ignored:
// nothing is aborted, though threads waiting on m_cond are still woken.
void CSimMonitor::EnterState(int state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    if (state == DEV_STATE_VIEW) {
        AbortMeasurement(DEV_STATE_VIEW);
    } else if (state == DEV_STATE_MENU || state == DEV_STATE_WAIT || state == DEV_STATE_ANIMAL ||
               state == DEV_STATE_ADJUST || state == DEV_STATE_BROWSE_SD ||
               state == DEV_STATE_CANCEL) {
        AbortMeasurement(state);
    }
    m_cond.notify_all();
}

void CSimMonitor::LeaveToView() {
    // EnterState takes m_mutex itself, and one thread cannot lock a std::mutex twice, so no lock
    // is taken here.
    EnterState(DEV_STATE_VIEW);
}

void CSimMonitor::CancelMeasurement() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    // In the other states the call changes nothing beyond what CatchUp did; it is not an error.
    if (m_nState == DEV_STATE_PRESS || m_nState == DEV_STATE_RECORD) {
        EnterCancel();
    }
    m_cond.notify_all();
}

void CSimMonitor::SetMenu(const DeviceMenu& menu) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CatchUp();
    // The whole menu is taken first, then three fields are cut to their upper limits: a press of
    // 40 becomes 25, a type of 2 stays 2. The other fields pass unchanged.
    m_menu = menu;
    m_menu.press = std::min<std::uint8_t>(menu.press, 25);
    m_menu.sense = std::min<std::uint8_t>(menu.sense, 7);
    m_menu.type = std::min<std::uint8_t>(menu.type, 2);
    // Runs after the cuts, so that SelectAnimal finds the limited values in m_menu.
    SelectAnimal();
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
    // The enum's value is the index, so it must lie within m_animals.
    m_animals[static_cast<int>(animal)] = params;
    SelectAnimal();
}

CSimAnimalParams CSimMonitor::Animal(ESimAnimal animal) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_animals[static_cast<int>(animal)];
}

void CSimMonitor::SetVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Longer text is cut at VERSION_TEXT_MAX characters; shorter text is kept whole.
    m_version = version.substr(0, VERSION_TEXT_MAX);
}

std::string CSimMonitor::Version() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

void CSimMonitor::SetHeaterPresent(bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // CatchUp comes before the change, while the old setting still stands, so the new one has no
    // part in what is caught up.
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
    // Kept the other way round from the parameter: resetSucceeds false sets the flag.
    m_bResetFails = !resetSucceeds;
    m_cond.notify_all();
}

void CSimMonitor::FailClockReads(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative count becomes 0, which also takes back an earlier request.
    m_clockFailCount = std::max(0, count);
}

// The parameter is a reference to an array of exactly DEVICE_CLOCK_SIZE bytes, so a shorter buffer
// does not compile.
void CSimMonitor::AnswerClockWith(const std::uint8_t (&record)[DEVICE_CLOCK_SIZE], int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memcpy(m_clockRecord, record, sizeof m_clockRecord);
    m_clockRecordCount = std::max(0, count);
}

void CSimMonitor::HangControl(unsigned delayMs, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangMs = delayMs;
    m_hangCount = std::max(0, count);
}

void CSimMonitor::HoldControl(int count) {
    // HoldRequest does the locking; -1 goes in where it takes a particular request.
    HoldRequest(-1, count);
}

void CSimMonitor::HoldRequest(int request, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdCount = std::max(0, count);
    m_holdRequest = request;
}

void CSimMonitor::ReleaseControl() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdCount = 0;
    // The count grows with each release, so a thread that noted it earlier can tell that one
    // happened even if m_holdCount has been set again since.
    ++m_releaseCount;
    m_cond.notify_all();
}

int CSimMonitor::HeldControls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

bool CSimMonitor::WaitHeldControls(int count, unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The mutex is given up while waiting, so other threads can change m_held. A count already
    // reached returns true at once; after timeoutMs the result is whatever the condition then
    // says.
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
    // Bytes beyond PACKET_SIZE are dropped. An empty vector still queues a packet, of length 0.
    p.length = std::min(bytes.size(), PACKET_SIZE);
    std::copy_n(bytes.begin(), p.length, p.bytes);
    m_inQueue.push_back(p);
    m_cond.notify_all();
}

void CSimMonitor::InjectBadPacket(ESimBadPacket kind) {
    // No lock is held while the bytes are built, because Version() and InjectPacket each take
    // m_mutex. The kinds that set just the first byte send zeros after it.
    std::vector<std::uint8_t> bytes(PACKET_SIZE, 0);
    auto live = [&](int pairs, std::uint16_t position) {
        LivePacket lp;
        lp.declaredPairs = pairs;
        // The packet declares the count asked for, but no more than LIVE_MAX_PAIRS pairs are
        // filled, so the two can differ.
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
        // The header still declares 10 pairs. Samples start at byte 8 and take 4 bytes a pair, so
        // 48 bytes would be needed and 20 leave room for 3.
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
        // Steps over 20 two-byte words, bytes 8 to 47; bytes[i] is the high byte of its word.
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
        // One part of an otherwise ordinary result block is sent, without the parts that would go
        // with it.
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
    // Before the first measurement there is nothing to copy, and out is left untouched.
    if (m_measureNumber == 0) {
        return false;
    }
    out = m_last;
    return true;
}

std::vector<int> CSimMonitor::Commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<int>(m_commands.begin(), m_commands.end());
}

std::uint64_t CSimMonitor::CommandCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commandCount;
}
