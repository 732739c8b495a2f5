#include "timer/timer_schedule.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "platform/regular_file.h"
#include "platform/wall_clock.h"

namespace {

const char* const TIMER_ERROR_CAPTION = "Error in Read Timerfile";
const char* const TIMER_READ_CAPTION = "Read Timerfile";

// No number needs more; the rest of an over-long line cannot change its value.
constexpr std::size_t TIMER_LINE_KEEP = 64;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// A hundred lines of numbers with room for comments; anything larger is no timer file.
constexpr std::size_t TIMER_FILE_LIMIT = 1 << 20;

} // namespace

std::int64_t CTimerSchedule::NotStarted() {
    CLocalTime t;
    t.year = 1990;
    return FromLocalTime(t);
}

CTimerSchedule::CTimerSchedule(const IWallClock& clock, IPrompt& prompt)
    : m_clock(clock), m_prompt(prompt), m_startTime(NotStarted()), m_nextTime(m_startTime) {}

void CTimerSchedule::Clear() {
    m_intervals.clear();
    m_offsets.clear();
    m_nRepeat = 0;
    m_startTime = NotStarted();
}

void CTimerSchedule::Append(std::int32_t interval) {
    std::int64_t sum = m_offsets.empty() ? 0 : m_offsets.back();
    m_intervals.push_back(interval);
    m_offsets.push_back(sum + interval);
}

void CTimerSchedule::SetList(const TimerList& values) {
    Clear();
    for (std::int32_t v : values) {
        if (v == 0) {
            break;
        }
        if (v < 0) {
            // The most negative value has no positive counterpart; it means the longest period.
            m_nRepeat = v == INT32_MIN ? INT32_MAX : -v;
            break;
        }
        Append(v);
    }
}

void CTimerSchedule::GetList(TimerList& out) const {
    out.fill(0);
    std::size_t n = 0;
    for (; n < m_intervals.size() && n < out.size(); ++n) {
        out[n] = m_intervals[n];
    }
    if (m_nRepeat != 0 && n < out.size()) {
        out[n] = -m_nRepeat;
    }
}

CTimerSchedule::ELine CTimerSchedule::TakeLine(const std::string& line) {
    // Leading white space never reaches here (the reader drops it).
    if (line.empty() || !((line[0] >= '0' && line[0] <= '9') || line[0] == '-')) {
        return ELine::Skipped;
    }
    // Sign and digits; whatever follows them is ignored, so "12abc" is 12 and "-" is 0.
    errno = 0;
    long long v = std::strtoll(line.c_str(), nullptr, 10);
    const std::int64_t elapsed = m_offsets.empty() ? 0 : m_offsets.back();
    // Beyond what a slot of the table holds, or taking the run past it: no clamping, which
    // would make a different schedule out of it.
    if (errno == ERANGE || v > INT32_MAX || v < -INT32_MAX ||
        elapsed + (v < 0 ? -v : v) > INT32_MAX) {
        return ELine::TooLarge;
    }
    if (v == 0) {
        return ELine::Zero;
    }
    if (v < 0) {
        m_nRepeat = static_cast<std::int32_t>(-v);
        return ELine::Repeat;
    }
    Append(static_cast<std::int32_t>(v));
    return m_intervals.size() < TIMER_LIST_SIZE ? ELine::Interval : ELine::Full;
}

int CTimerSchedule::ReadTimerFile(const std::string& path) {
    if (path.empty()) {
        return 1;
    }
    std::string bytes;
    int error = 0;
    EFileRead result = ReadRegularFile(path, TIMER_FILE_LIMIT, bytes, error);
    if (result == EFileRead::OpenFailed && error == ENOENT) {
        return 1;
    }
    if (result == EFileRead::ReadFailed) {
        Clear();
        m_prompt.MessageBox(SystemErrorText(error), TIMER_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
        return 0;
    }
    if (result != EFileRead::Ok && result != EFileRead::TooLarge) {
        m_prompt.MessageBox("File Open Error", TIMER_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
        return 1;
    }

    const std::vector<std::int32_t> intervals = m_intervals;
    const std::vector<std::int64_t> offsets = m_offsets;
    const std::int32_t repeat = m_nRepeat;
    const std::int64_t start = m_startTime;
    auto restore = [&] {
        m_intervals = intervals;
        m_offsets = offsets;
        m_nRepeat = repeat;
        m_startTime = start;
    };
    Clear();
    // Lines end at any run of carriage returns and line feeds; blank lines vanish with them
    // but are counted, so that a line is named as an editor numbers it.
    std::vector<std::string> lines;
    std::vector<int> numbers;
    {
        std::string line;
        bool inLine = false;
        int number = 1;
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            const bool end = i == bytes.size();
            const char c = end ? '\n' : bytes[i];
            if (c == '\r' || c == '\n') {
                if (inLine && (!end || result != EFileRead::TooLarge)) {
                    lines.push_back(line);
                    numbers.push_back(number);
                }
                line.clear();
                inLine = false;
                // CR LF is one line end; a lone CR or LF is one too.
                if (!(c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
                    ++number;
                }
            } else if (!line.empty() || !IsBlank(c)) {
                inLine = true;
                if (line.size() < TIMER_LINE_KEEP) {
                    line += c;
                }
            }
        }
    }
    std::size_t k = 0;
    ELine ending = ELine::Interval;
    for (; k < lines.size(); ++k) {
        ending = TakeLine(lines[k]);
        if (ending == ELine::TooLarge) {
            restore();
            m_prompt.MessageBox("Line " + std::to_string(numbers[k]) + " of the timer file holds " +
                                    lines[k] + ", more than a schedule can hold (" +
                                    std::to_string(INT32_MAX) +
                                    " seconds from the start of the run).\nThe file was not read.",
                                TIMER_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
            return 1;
        }
        if (ending != ELine::Interval && ending != ELine::Skipped) {
            break;
        }
    }
    if (k >= lines.size() && result == EFileRead::TooLarge) {
        // The schedule had not ended where reading stopped: no timer file, the old one stays.
        restore();
        m_prompt.MessageBox("File Open Error", TIMER_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
        return 1;
    }
    // What is read is what the schedule keeps: a line that ends it early, with numbers after
    // it that will never run, is named.
    const bool numbersFollow =
        k < lines.size() && std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                        lines.end(), [](const std::string& l) {
                                            return !l.empty() &&
                                                   ((l[0] >= '0' && l[0] <= '9') || l[0] == '-');
                                        });
    if (numbersFollow) {
        const std::string at = "Line " + std::to_string(numbers[k]) + " of the timer file";
        std::string why;
        if (ending == ELine::Zero) {
            why = at + " is 0, which ends the schedule.";
        } else if (ending == ELine::Repeat) {
            why = at + " is the repeat period, which ends the schedule.";
        } else {
            why = at + " is the schedule's 100th interval, the most it holds.";
        }
        m_prompt.MessageBox(why + "\nThe lines after it were not read.", TIMER_READ_CAPTION,
                            MB_OK | MB_ICONINFORMATION);
    }
    return 0;
}

int CTimerSchedule::WriteTimerFile(const std::string& path) {
    if (path.empty()) {
        return 1;
    }
    std::string text;
    for (std::int32_t v : m_intervals) {
        text += std::to_string(v) + "\n";
    }
    if (m_nRepeat != 0) {
        text += std::to_string(-m_nRepeat) + "\n";
    }
    if (WriteFileAtomic(path, text.data(), text.size()) != 0) {
        m_prompt.MessageBox("File Open Error", TIMER_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
        return 1;
    }
    return 0;
}

void CTimerSchedule::StartAt(std::int64_t t) {
    if (!m_bArmed) {
        m_startTime = t;
        m_nextTime = t;
        m_bArmed = true;
    }
}

void CTimerSchedule::ResetStart() {
    m_startTime = NotStarted();
}

int CTimerSchedule::SecondsToNext() {
    std::int64_t now = m_clock.Now();
    auto seconds = [](std::int64_t d) { return d > INT_MAX ? INT_MAX : static_cast<int>(d); };
    for (std::int64_t offset : m_offsets) {
        std::int64_t t = m_startTime + offset;
        if (t > now) {
            m_nextTime = t;
            return seconds(t - now);
        }
    }
    if (m_nRepeat == 0) {
        return 0;
    }
    if (m_nextTime <= now) {
        // Missed periods are skipped, not made up.
        m_nextTime += ((now - m_nextTime) / m_nRepeat + 1) * m_nRepeat;
    }
    return seconds(m_nextTime - now);
}
