// A timer file of any content: read it, ask for the seconds to the next recording over the
// run, and write it back, which must read as the same schedule.
#include <fstream>

#include "fuzz_support.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "timer/timer_schedule.h"

namespace {

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzFolder folder;
    const std::string path = folder.Path() + "input.tm";
    const std::string copy = folder.Path() + "copy.tm";
    WriteInput(path, data, size);

    CManualClock clock(1700000000);
    CScriptedPrompt prompt;
    CTimerSchedule schedule(clock, prompt);
    // A value no schedule can hold refuses the file (the schedule stays empty), with one
    // message; a read file has at most one note, for a line that ended it early.
    const int read = schedule.ReadTimerFile(path);
    FUZZ_CHECK(prompt.Asks().size() <= 1);
    FUZZ_CHECK(read == 0 || (read == 1 && prompt.Asks().size() == 1));
    const std::vector<std::int32_t> intervals = schedule.Intervals();
    const std::int32_t repeat = schedule.RepeatPeriod();
    FUZZ_CHECK(read == 0 || (intervals.empty() && repeat == 0));
    FUZZ_CHECK(intervals.size() <= TIMER_LIST_SIZE);
    FUZZ_CHECK(repeat >= 0);
    std::int64_t elapsed = 0;
    for (std::int32_t v : intervals) {
        FUZZ_CHECK(v > 0); // a 0 ends the schedule, as it ends the dialog's list
        elapsed += v;
    }
    FUZZ_CHECK(elapsed + repeat <= 0x7FFFFFFF);
    prompt.ClearAsks();

    // The dialog's array holds the schedule in order, then the period, then zeros.
    TimerList list;
    schedule.GetList(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i < intervals.size()) {
            FUZZ_CHECK(list[i] == intervals[i]);
        } else if (i == intervals.size()) {
            FUZZ_CHECK(list[i] == -repeat);
        } else {
            FUZZ_CHECK(list[i] == 0);
        }
    }

    // Across the run, far past its end: never negative, never behind the clock.
    schedule.StartAt(clock.Now());
    for (int step = 0; step < 8; ++step) {
        int seconds = schedule.SecondsToNext();
        FUZZ_CHECK(seconds >= 0);
        FUZZ_CHECK(schedule.GetNextTime() >= clock.Now() || seconds == 0);
        clock.Advance(step < 4 ? std::int64_t{seconds} + 1 : std::int64_t{0x7FFFFFFF});
    }

    FUZZ_CHECK(schedule.WriteTimerFile(copy) == 0);
    CTimerSchedule again(clock, prompt);
    FUZZ_CHECK(again.ReadTimerFile(copy) == 0);
    FUZZ_CHECK(prompt.Asks().empty());
    FUZZ_CHECK(again.Intervals() == intervals);
    FUZZ_CHECK(again.RepeatPeriod() == repeat);
    return 0;
}
