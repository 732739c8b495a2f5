#pragma once
// CSimMonitor: a software NX-7B. It answers the vendor requests of the control pipe, streams
// live packets on the IN pipe while it shows the live wave (View, Press, Record, adjust),
// runs a measurement on START in View (inflation to the PRESS setting, a recording while the
// cuff deflates, its own evaluation, the three result packets), keeps its settings block,
// animal record, version text, clock and tail warmer, and injects faults on request.
//
// Pacing: everything happens on sample ticks (SIM_SAMPLE_RATE a second) counted from the
// monitor's start on its ISimClock; each access first catches up with the ticks owed by now,
// so the stream neither drifts nor bursts, and a virtual clock makes time pass only when a
// test advances it.
//
// Thread safety: every member may be called from any thread; one lock guards the model.
// The USB side (ControlIn/Out, ReadIn, WriteOut, resets) is what a backend forwards to;
// the rest is the monitor's front panel and the test's switches.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/control_records.h"
#include "device/packets.h"
#include "device/usb_backend.h"
#include "sim/sim_animal.h"
#include "sim/sim_clock.h"
#include "sim/sim_evaluate.h"

// Simulated monitors carry this placeholder vendor ID, which no real USB vendor holds.
constexpr std::uint16_t SIM_VENDOR_ID = 0x0000;
constexpr int SIM_SAMPLE_RATE = MONITOR_SAMPLE_RATE; // samples (pairs) a second
constexpr int SIM_PAIRS_PER_PACKET = 10; // divides the 4000-sample ring: a packet starts at 0
constexpr const char* SIM_DEFAULT_VERSION = "NX-7B SIM 1.05";
constexpr double SIM_AMBIENT_TEMPERATURE = 22.0; // degrees Celsius
// Command codes the monitor remembers for Commands(): a monitor left running for days keeps
// no growing log (the link command alone comes once a second).
constexpr std::size_t SIM_COMMAND_LOG_SIZE = 1024;

// Timing of a measurement.
constexpr double SIM_INFLATE_RATE = 80.0;    // mmHg per second while pressing
constexpr double SIM_PRESS_HOLD = 0.3;       // seconds at the limit before recording
constexpr double SIM_DEFLATE_PER_BEAT = 2.0; // mmHg per beat while recording
constexpr double SIM_RECORD_END = 30.0;      // mmHg: the recording ends below this
constexpr double SIM_DUMP_TAU = 0.4;         // seconds: the open valve empties the cuff
constexpr double SIM_CANCEL_HOLD = 1.0;      // seconds shown as Cancel before View
constexpr double SIM_HEATER_TAU = 60.0;      // seconds: the warmer's approach to its target
constexpr double SIM_AIR_LIMIT = 40.0;       // mmHg a leaking cuff reaches
constexpr double SIM_AIR_GIVE_UP = 4.0;      // seconds of trying before error 5

// Bad IN packets a test can put into the stream.
enum class ESimBadPacket {
    Empty,          // a transfer of zero bytes
    ShortLive,      // a live packet cut to 20 bytes, its count still saying 10 pairs
    OversizedCount, // a live packet whose count says 15 pairs (more than 64 bytes hold)
    OutOfRing,      // a live packet whose position is 4000 or more
    NoisyBits,      // a live packet with the bits that carry nothing all set
    UnknownType,    // type 9
    Type1,          // the "ID_MENU" packet
    Type15,         // treated as type 1
    LoneResultC,    // a third result part without the first two
    ShortVersion,   // a 10-byte version packet
};

struct CSimMonitorConfig {
    int deviceNumber = 0; // 0..15; the product ID is 0x100 + number
    std::string location; // the path's location part; "" = "sim-<number>"
    std::string version = SIM_DEFAULT_VERSION;
    std::uint64_t seed = 1;
    // The monitor's clock at its start, seconds since 1970-01-01 00:00 in its own local
    // time (it keeps no zone). Negative = the computer's local time at construction.
    std::int64_t clockStart = -1;
};

// Seconds since 1970-01-01 00:00 of a calendar date and time, without a zone: the form of
// CSimMonitorConfig::clockStart and CSimMonitor::ClockSeconds.
std::int64_t SimClockSeconds(const DeviceClock& clock);
DeviceClock SimClockFromSeconds(std::int64_t seconds);

// One finished recording, as the monitor measured and evaluated it (for tests and tools).
struct CSimRecording {
    std::vector<std::int16_t> press; // counts, one entry per sample from index 0
    std::vector<std::int16_t> osc;
    std::vector<int> beatStarts; // sample indexes where beats began
    CSimAnimalParams truth;      // the animal's true values for this measurement
    CSimEvaluation evaluation;
    ResultBlock result; // as sent in the three result packets
};

class CSimMonitor {
public:
    CSimMonitor(ISimClock& clock, const CSimMonitorConfig& config = {});
    CSimMonitor(const CSimMonitor&) = delete;
    CSimMonitor& operator=(const CSimMonitor&) = delete;
    ~CSimMonitor();

    int DeviceNumber() const { return m_config.deviceNumber; }
    std::uint16_t ProductId() const;
    const std::string& Location() const { return m_location; }
    void GetDeviceDescriptor(std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) const;

    // ---- the USB side --------------------------------------------------------------
    // Vendor requests; false is a stalled request (unknown, wrong direction, bad data) or a
    // monitor that is unplugged or failed. A hang injected with HangControl delays the
    // answer by its real milliseconds first.
    // A hang or hold also ends, failing the transfer, when *cancelCount (given) changes
    // through Interrupt while it waits.
    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint8_t* data,
                   std::size_t length, std::size_t* actual,
                   const std::uint64_t* cancelCount = nullptr);
    bool ControlOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* data,
                    std::size_t length, const std::uint64_t* cancelCount = nullptr);
    // The next IN packet due by now, without waiting.
    CUsbReadResult ReadIn(std::uint8_t* buffer, std::size_t size);
    // The same, waiting up to timeoutMs (real time) for a packet to become due; returns
    // Nothing early when *cancelCount differs from cancelSeen (see Wake).
    // *cancelCount is read under the monitor's lock: change it only through Interrupt.
    CUsbReadResult ReadInWait(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs,
                              const std::uint64_t* cancelCount, std::uint64_t cancelSeen);
    // Counts *cancelCount up and wakes the waiting reads, so the one waiting on it returns.
    void Interrupt(std::uint64_t* cancelCount);
    std::uint64_t CancelCount(const std::uint64_t* cancelCount) const;
    bool WriteOut(const std::uint8_t* data, std::size_t length);
    bool ResetPipe(EUsbPipe pipe);
    bool ResetDevice();
    // Wakes every ReadInWait (the clock calls it when it jumps).
    void Wake();

    // Present on the bus; each replug starts a new plug generation (old handles are dead).
    bool IsPresent() const;
    // Present and not failed: a device error whose reset failed leaves the monitor on the
    // bus (listed, openable) but answering nothing until it is replugged.
    bool IsWorking() const;
    std::uint64_t PlugGeneration() const;
    void SetPresent(bool present);

    // ---- the front panel -----------------------------------------------------------
    int State();
    void PressStart() { Command(CMD_KEY_START); }
    void PressUp() { Command(CMD_KEY_UP); }
    void PressDown() { Command(CMD_KEY_DOWN); }
    // The monitor's own states: Menu, Wait, Animal, adjust, Browse SD. Entering one
    // interrupts a running measurement; LeaveToView returns to the live wave.
    void EnterState(int state);
    void LeaveToView();
    // STOP on the monitor during Press or Record: Cancel for a second, then View.
    void CancelMeasurement();
    // Settings and animal record as edited on the monitor itself.
    void SetMenu(const DeviceMenu& menu);
    DeviceMenu Menu() const;
    void SetAnimalInfo(const AnimalInfo& info);
    AnimalInfo GetAnimalInfo() const;

    // ---- parameters ----------------------------------------------------------------
    void SetAnimal(ESimAnimal animal, const CSimAnimalParams& params);
    CSimAnimalParams Animal(ESimAnimal animal) const;
    void SetVersion(const std::string& version);
    std::string Version() const;
    void SetHeaterPresent(bool present);
    double Temperature(); // degrees Celsius
    // The monitor's clock now, seconds since 1970 in its own local time.
    std::int64_t ClockSeconds() const;

    // ---- faults --------------------------------------------------------------------
    // The next count version requests are accepted but never answered (-1: all of them).
    void SetUnansweredVersionRequests(int count);
    // The IN pipe stalls: reads give BrokenPipe until the pipe is reset.
    void StallInPipe();
    // Reads give DeviceError; a device reset then clears it, or fails (and keeps failing:
    // the monitor is dead until replugged) when resetSucceeds is false.
    void InjectDeviceError(bool resetSucceeds);
    // The next count control transfers each take delayMs of real time before they answer.
    // Other transfers are not held up behind a hanging one.
    void HangControl(unsigned delayMs, int count = 1);
    // The next count control transfers wait until ReleaseControl (or an unplug, or a
    // cancel); Release lets every waiting one go and cancels the holds not yet used. One
    // still held when the transfer limit (USB_CONTROL_LIMIT_MS) has passed on the monitor's
    // clock fails, as the host controller gives up on it.
    void HoldControl(int count = 1);
    // The same for the next count transfers of one request only (others pass).
    void HoldRequest(int request, int count = 1);
    void ReleaseControl();
    // The next count reads of the clock stall (the transfer fails), or answer with record
    // instead of the clock (a record holding no valid date, as a monitor with a flat clock
    // battery gives).
    void FailClockReads(int count = 1);
    void AnswerClockWith(const std::uint8_t (&record)[DEVICE_CLOCK_SIZE], int count = 1);
    int HeldControls() const; // transfers waiting in a hold now
    // Waits (real time) until at least count transfers wait in a hold; false on timeout.
    bool WaitHeldControls(int count, unsigned timeoutMs);
    // Reads wait past their time limit, until a packet, a cancel or a fault ends them (as
    // some drivers do with a stalled pipe).
    void SetReadsIgnoreTimeout(bool ignore);
    // Packets put into the IN stream at once, ahead of what is due next.
    void InjectPacket(const std::vector<std::uint8_t>& bytes);
    void InjectBadPacket(ESimBadPacket kind);
    // The next measurement ends with this error: 5 (the cuff leaks and never records),
    // 16 (the pulses are too weak) or 17 (the pressure is above the PRESS limit).
    void SetNextResultError(int error);

    // ---- observations --------------------------------------------------------------
    int LinkCommands() const;                     // CMD_LINK codes received
    int VersionRequests() const;                  // REQ_GET_VERSION received
    std::string PcVersion() const;                // the last PKT_PC_VER text, "" before any
    int Measurements() const;                     // results sent so far
    bool LastRecording(CSimRecording& out) const; // false before the first result
    // The last SIM_COMMAND_LOG_SIZE command codes received, in order; CommandCount() counts
    // every one since the monitor was made.
    std::vector<int> Commands() const;
    std::uint64_t CommandCount() const;
    // Packets due by now and not yet read, and reads parked waiting for one: a test that
    // drives the clock knows the reader has taken everything due when the first is 0 and
    // the second is not.
    std::size_t QueuedPackets();
    int WaitingReads() const;

private:
    struct Packet {
        std::uint8_t bytes[PACKET_SIZE] = {};
        std::size_t length = PACKET_SIZE;
        bool live = false;
    };

    void Command(int code);
    void CommandLocked(int code);
    bool ControlOutLocked(std::uint8_t request, std::uint16_t value, const std::uint8_t* data,
                          std::size_t length);
    bool ControlInLocked(std::uint8_t request, std::uint8_t* data, std::size_t length,
                         std::size_t* actual);
    // false: unplugged or cancelled meanwhile
    bool HangIfAsked(std::unique_lock<std::mutex>& lock, std::uint8_t request,
                     const std::uint64_t* cancelCount);

    // Model (called with m_mutex held).
    void CatchUp();
    void Tick();
    void EnterView();
    void BeginPress();
    void BeginRecord();
    void FinishRecord();
    void SendResult(const ResultBlock& result);
    void EnterCancel();
    void AbortMeasurement(int nextState);
    bool Streaming() const;
    bool Heating() const;
    // The pulse train takes the animal of the TYPE setting, except during a measurement,
    // which keeps the animal it met at its start.
    void SelectAnimal();
    void FlushLive();
    void Queue(const Packet& packet);
    void QueueAnimal();
    void QueueVersion();
    double GainNow() const;
    ESimAnimal AnimalType() const;
    std::int64_t TickTimeUs(std::int64_t tick) const;
    std::int64_t ClockSecondsLocked() const;

    ISimClock& m_clock;
    const CSimMonitorConfig m_config;
    std::string m_location;
    int m_wakerId = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;

    // Bus.
    bool m_bPresent = true;
    std::uint64_t m_plugGeneration = 1;
    bool m_bInStalled = false;
    bool m_bDeviceError = false;
    bool m_bResetFails = false;
    bool m_bDead = false;
    unsigned m_hangMs = 0;
    int m_hangCount = 0;
    int m_holdCount = 0;
    int m_holdRequest = -1; // -1: any request
    int m_held = 0;
    std::uint64_t m_releaseCount = 0;
    int m_clockFailCount = 0;
    int m_clockRecordCount = 0;
    std::uint8_t m_clockRecord[DEVICE_CLOCK_SIZE] = {};
    bool m_bReadsIgnoreTimeout = false;
    std::deque<Packet> m_inQueue;

    // Time.
    std::int64_t m_startUs = 0;
    std::int64_t m_tick = 0;      // ticks done
    std::int64_t m_clockBase = 0; // monitor clock seconds at m_clockBaseUs
    std::int64_t m_clockBaseUs = 0;

    // State machine.
    int m_nState = DEV_STATE_VIEW;
    double m_stateTime = 0; // seconds in the current state (or phase of it)
    double m_pressMmHg = 0; // the cuff
    double m_targetMmHg = 0;
    double m_deflateRate = 0; // mmHg per second while recording
    bool m_bHolding = false;
    int m_pendingError = 0; // error of the measurement under way
    int m_nextError = 0;    // armed for the next measurement

    // Live stream.
    int m_position = 0;        // ring position of the next pair
    bool m_bStartMark = false; // the open packet is a recording's first
    Packet m_open;             // the packet being filled
    int m_openPairs = 0;
    LivePacket m_live; // its fields

    // Recording.
    CSimRecording m_rec;
    CSimRecording m_last; // the last result sent, once m_measureNumber > 0
    int m_measureNumber = 0;

    // Settings and records.
    DeviceMenu m_menu;
    AnimalInfo m_animal;
    std::string m_version;
    std::string m_pcVersion;
    bool m_bHeaterPresent = true;
    bool m_bHeaterEnabled = true;
    std::int16_t m_setPoint = 350;
    double m_temperature = SIM_AMBIENT_TEMPERATURE;
    int m_unansweredVersions = 0;

    // Observations.
    int m_linkCommands = 0;
    int m_versionRequests = 0;
    std::deque<int> m_commands; // the last SIM_COMMAND_LOG_SIZE
    std::uint64_t m_commandCount = 0;
    int m_waitingReads = 0;

    // Physiology.
    CSimRandom m_random;
    CSimPulseTrain m_train;
    CSimAnimalParams m_animals[3];
};
