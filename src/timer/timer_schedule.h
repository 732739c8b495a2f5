#pragma once
// The Timer Mode recording schedule: intervals in seconds after the run's start, optionally
// followed by a repeat period, read from and written to a timer file ("tm", one decimal
// integer per line). Answers how many seconds remain until the next recording.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IPrompt;
class IWallClock;

constexpr int TIMER_LIST_SIZE = 100;

// The schedule as the dialog and the document exchange it: the intervals in order, then the
// repeat period as a negative value if there is one, then 0 (or the end of the slots).
using TimerList = std::array<std::int32_t, TIMER_LIST_SIZE>;

class CTimerSchedule {
public:
    CTimerSchedule(const IWallClock& clock, IPrompt& prompt);

    void Clear();
    void SetList(const TimerList& values);
    // The whole exchange array: the used slots, the rest 0.
    void GetList(TimerList& out) const;

    // 0 on success, 1 on failure. A missing file is not reported to the user. A line that
    // ends the schedule (0, "-" or "-0", the repeat period, the 100th interval) while numbers
    // follow it is named with its line number; a value the schedule cannot hold refuses the
    // file, naming its line, and keeps the schedule.
    int ReadTimerFile(const std::string& path);
    int WriteTimerFile(const std::string& path);

    void StartAt(std::int64_t t);
    void SetArmed(bool armed) { m_bArmed = armed; }
    bool Armed() const { return m_bArmed; }
    void ResetStart();
    std::int64_t GetStartTime() const { return m_startTime; }
    std::int64_t GetNextTime() const { return m_nextTime; }
    // Seconds until the next scheduled recording; 0 when the schedule is finished.
    int SecondsToNext();

    const std::vector<std::int32_t>& Intervals() const { return m_intervals; }
    std::int32_t RepeatPeriod() const { return m_nRepeat; }

    // 1990-01-01 00:00:00 local time: the run has not started.
    static std::int64_t NotStarted();

private:
    void Append(std::int32_t interval);
    // What one line did: taken as an interval, skipped (no number), or ended the schedule.
    enum class ELine { Interval, Skipped, Zero, Repeat, Full, TooLarge };
    ELine TakeLine(const std::string& line);

    const IWallClock& m_clock;
    IPrompt& m_prompt;
    std::int64_t m_startTime;
    std::int64_t m_nextTime;
    std::int32_t m_nRepeat = 0;
    std::vector<std::int32_t> m_intervals;
    // Running sums of the intervals; 64-bit so that a hundred long intervals cannot overflow.
    std::vector<std::int64_t> m_offsets;
    bool m_bArmed = false;
};
