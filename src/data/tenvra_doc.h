#pragma once
// The program's single document: the live sample rings and the snapshot of the finished
// recording, the monitor's result record, the packet buffers the reader thread fills, the
// live status decoded from the stream, the measurement phase and draw mode, and the
// connection bookkeeping. It owns the preference store and the timer schedule.
//
// Threads: everything runs on the user-interface thread except the reader thread's writes
// of the three packet buffers (and their lengths). The reader fills a buffer, posts its
// message and waits for the frame's acknowledgement; the frame calls the decoding
// operation before it acknowledges. That hand-off is the only guard.
//
// The file operations (data file, history row) and the Timer Mode operations live in
// their own source files beside this one.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "data/measure_result.h"
#include "device/control_records.h"
#include "device/packets.h"
#include "settings/preference.h"
#include "timer/timer_schedule.h"

struct CHistoryRecord;
struct CResultFile;
class IDocFrame;
class IProfile;
class IPrompt;
class IWallClock;
class QWidget;

constexpr std::size_t LIVE_PACKET_BUFFER = 100;
constexpr std::size_t RESULT_BLOCK_BUFFER = 200;
constexpr std::size_t ANIMAL_PACKET_BUFFER = 100;

constexpr int PHASE_IDLE = 0;
constexpr int PHASE_REQUESTED = 1;
constexpr int PHASE_RECORDING = 2;
constexpr int PHASE_RESULT = 3;
constexpr int PHASE_NONE = 99; // before the first measurement

// A result taken from the result block with the rings as they were when it came, not yet
// shown: a result that comes while an earlier one is still being asked about waits in it.
struct CHeldResult {
    std::unique_ptr<CMeasureResult> record;
    std::vector<std::int16_t> press; // RING_SIZE samples each
    std::vector<std::int16_t> osc;
    std::int64_t recEnd = 0; // wall-clock time it came
};

class CTenvraDoc {
public:
    // documentsFolder (with its trailing "/") is the default and fallback data folder;
    // sectionNo the profile section of the settings (1 unless bound to another monitor).
    CTenvraDoc(IProfile& profile, const IWallClock& clock, IPrompt& prompt,
               const std::string& documentsFolder, int sectionNo = 1);
    virtual ~CTenvraDoc();
    CTenvraDoc(const CTenvraDoc&) = delete;
    CTenvraDoc& operator=(const CTenvraDoc&) = delete;

    // The frame that takes the document's reports; none until it exists (reports dropped).
    void SetFrame(IDocFrame* frame) { m_frame = frame; }
    IDocFrame* Frame() const { return m_frame; }

    // ---- Live stream ----
    // Decodes m_livePacket into the rings: -1 when the packet was ignored (waiting for a
    // start, nothing read, or a position outside the ring), 1 when a sample was stored at
    // index 0, else 0.
    int ParseWavePacket();
    // m_writePos - 1, or 0 when m_writePos is 0.
    int LastWrittenIndex() const { return m_writePos > 0 ? m_writePos - 1 : 0; }
    // Zeroes both rings and m_livePacket; the write position stays.
    void ClearLive();
    void GetLiveBuffers(const std::int16_t*& press, const std::int16_t*& osc) const;
    void GetSnapshots(const std::int16_t*& press, const std::int16_t*& osc) const;
    int CurrentPressure() const { return HalfToUnit(m_lastPress); }
    std::int16_t PulseRate() const { return m_pulseRate; }
    // The running measurement's error code and SENSE level as last reported to the frame.
    int ReportedError() const { return m_reportedError; }
    int ReportedSense() const { return m_reportedSense; }
    int PacketSamples() const { return m_packetSamples; }
    int PacketPos() const { return m_packetPos; }
    int WritePos() const { return m_writePos; }
    void SetResync(bool resync) { m_resync = resync; }
    bool Resync() const { return m_resync; }

    // ---- Result ----
    // Replaces the result record by one loaded from m_resultBlock, clears the ring behind
    // the write position (what is left of the previous recording) and snapshots the rings.
    int TakeResult();
    // TakeResult in two steps: the result and the rings taken now (the rings trimmed as
    // TakeResult does; the reader may read on after it), and made the current result and
    // snapshot later (also the record end time).
    CHeldResult HoldResult();
    void ShowHeldResult(CHeldResult&& held);
    const CMeasureResult& Result() const { return *m_result; }
    int ResultSBP() const { return HalfToUnit(m_result->GetSbp()); }
    int ResultMBP() const { return HalfToUnit(m_result->GetMbp()); }
    int ResultDBP() const { return HalfToUnit(m_result->GetDbp()); }
    int ResultRate() const { return m_result->GetRate(); }
    int ResultError() const { return m_result->GetError(); }
    int ResultNumber() const { return m_result->GetNumber(); }
    void ResultMarks(std::int16_t& mark1, std::int16_t& mark2) const;
    const std::int16_t* ResultPulseMarks() const { return m_result->GetPulseMarks(); }
    // "YY/MM/DD hh:mm:ss" from the stamp; empty unless the stamp has exactly 12 characters.
    std::string ResultStampText() const;
    std::string ResultStamp() const { return m_result->GetStamp(); }

    // ---- Data file (doc_file.cpp) ----
    // Whether this result is kept, by the "Create Datafile" setting (may ask "Save to File?").
    bool DecideSave();
    // The data file's full path, or empty when the user cancelled the Save As dialog; sets
    // m_fileDate and m_fileTime unless it returns empty.
    std::string MakeFileName();
    // 0: written (or no name chosen), -1: the result is not to be stored, 1: the write
    // failed and "File Write Error!" was shown. Writes the snapshot, never the live rings.
    // The three steps below in one, all on the calling thread.
    int WriteDataFile();
    // The data file of the current result, ready to be written on any thread (the name,
    // which may ask in Save As, the header texts, a copy of the snapshot): false when there
    // is nothing to write (no name chosen: file.path empty; the result is not to be stored).
    // Sets file's history row from the result either way.
    bool PrepareDataFile(CResultFile& file);
    // After WriteResultFile: LastWriteError and LastDataFile say what it did; 1 when it
    // failed (logged; the caller tells the user), else 0.
    int FinishDataFile(const CResultFile& file);
    // Why the last write failed: its errno (EEXIST when every numbered name was taken), 0
    // after a write that worked.
    int LastWriteError() const { return m_nLastWriteError; }
    // The path the last WriteDataFile wrote, "" when it wrote none.
    const std::string& LastDataFile() const { return m_lastDataFile; }
    // Sends the history row of the current result to the frame.
    void AddHistoryRow(int error);
    // The current result's history row.
    CHistoryRecord HistoryRecord() const;

    // ---- Timer Mode (doc_timer.cpp) ----
    // Hands the seconds to the next recording to the frame, or ends a finished run.
    void ScheduleNext();
    bool IsTimerDue() const;
    void StopTimerRun();
    // The schedule as the dialog's 100-slot array (unused slots 0).
    void GetTimerList(TimerList& out) const;
    void SetTimerList(const TimerList& values);
    // 0 on success, 1 on failure (the schedule says why to the user).
    int SaveTimerList(const TimerList& values, const std::string& path);
    int LoadTimerList(const std::string& path, TimerList& out);

    // ---- Phase and display ----
    void SetPhase(int phase) { m_phase = phase; }
    int GetPhase() const { return m_phase; }
    // Accepts 0, 1, 2, 97, 98, 99; any other value is refused with a message box.
    void SetDrawMode(int mode);
    int GetDrawMode() const { return m_drawMode; }
    void SetLiveEnabled(bool enabled) { m_liveEnabled = enabled; }
    bool LiveEnabled() const { return m_liveEnabled; }
    void MarkRecordStart();
    void MarkRecordEnd();
    // The recording starts now, and the Timer Mode schedule counts from now.
    void MarkTimerStart();

    // ---- Monitor status ----
    // Takes the program's 7-byte status record (StatusRecordFromWire).
    void StoreStatus(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]);
    float Temperature() const;
    bool BelowSetPoint() const;
    void SetSetPoint(std::int16_t tenths);

    // ---- Animal information ----
    // The monitor's version text decides the animal layout; "-----" until one arrives.
    void SetDeviceVersion(const std::string& version) { m_deviceVersion = version; }
    const std::string& DeviceVersion() const { return m_deviceVersion; }
    // True when the monitor keeps 8-character animal and study numbers (else 3).
    bool LongAnimalNumbers() const { return IsLongAnimalLayout(m_deviceVersion); }
    // m_animalPacket into the store's animal texts (memory only).
    void DecodeAnimalPacket();
    // The store's animal texts into m_animalPacket for sending; byte 0 keeps the high bits
    // the monitor last sent and carries type 6.
    void BuildAnimalPacket();

    // ---- Settings and bookkeeping ----
    // The Monitor dialog on the store's display settings; 1 when they were changed and saved.
    int RunMonitorDialog(QWidget* parent);
    CPreference& Pref() { return *m_pref; }
    const CPreference& Pref() const { return *m_pref; }
    CTimerSchedule& Timer() { return *m_timer; }
    // The main window's rectangle at close, into the store.
    void SaveWindowRect(int left, int top, int right, int bottom);
    // Copies up to capacity attached device numbers in list order; returns how many.
    std::size_t CopyDeviceIds(std::int16_t* out, std::size_t capacity) const;
    void SetVersionRead(int read);
    int VersionRead() const { return m_versionRead; }
    void SetDbpEnabled(int enabled) { m_dbpEnabled = enabled; }
    int DbpEnabled() const { return m_dbpEnabled; }
    bool TimerTraceOn() const;

    // ---- Packet buffers: filled by the reader thread, read after the hand-off ----
    std::uint8_t m_livePacket[LIVE_PACKET_BUFFER] = {};
    std::size_t m_liveLength = PACKET_SIZE; // bytes the reader read into m_livePacket
    std::uint8_t m_resultBlock[RESULT_BLOCK_BUFFER] = {};
    std::uint8_t m_animalPacket[ANIMAL_PACKET_BUFFER] = {};
    std::size_t m_animalLength = PACKET_SIZE; // bytes the reader read into m_animalPacket

    // ---- Shared with the controller, the dialogs and the panes ----
    MenuSettings m_menu;
    std::uint8_t m_heaterStatus[DEVICE_STATUS_SIZE] = {1, 0, 0, 0, 0, 0, 0};
    std::int64_t m_recStart = 0;
    std::int64_t m_recEnd = 0;
    char m_fileDate[8] = {}; // YY/MM/DD, not terminated
    char m_fileTime[8] = {}; // hh:mm:ss, not terminated
    std::int16_t m_devId = 0;
    std::int16_t m_prevDevId = -1;
    std::list<std::int16_t> m_devIds; // attached monitors in attachment order

private:
    // MakeFileName; userChose is true when the path came from the Save As dialog.
    std::string MakeFileName(bool& userChose);

    const IWallClock& m_clock;
    IPrompt& m_prompt;
    IDocFrame* m_frame = nullptr;
    int m_nLastWriteError = 0;
    std::string m_lastDataFile;

    std::unique_ptr<CTimerSchedule> m_timer;
    std::unique_ptr<CMeasureResult> m_result;
    std::unique_ptr<CPreference> m_pref;

    std::int16_t m_livePress[RING_SIZE] = {};
    std::int16_t m_liveOsc[RING_SIZE] = {};
    std::int16_t m_snapPress[RING_SIZE] = {};
    std::int16_t m_snapOsc[RING_SIZE] = {};

    int m_phase = PHASE_NONE;
    int m_drawMode = 0;
    int m_writePos = 0;
    std::int16_t m_lastPress = 0;
    std::int16_t m_pulseRate = 0;
    std::int16_t m_reportedRate = 0;
    std::int16_t m_rateRepeat = 0;
    std::int16_t m_rateRepeatLimit = 30;
    std::uint8_t m_errorFlag = 0;
    int m_reportedError = 0;
    int m_reportedSense = 0;
    int m_packetSamples = 0;
    int m_packetPos = 0;
    bool m_resync = false;
    bool m_liveEnabled = true;

    int m_versionRead = 0;
    int m_dbpEnabled = 0;
    std::string m_deviceVersion = DEVICE_VERSION_NONE;
};
