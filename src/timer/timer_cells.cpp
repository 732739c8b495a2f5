// The TimerMode table's cell texts, its two commit parsers and the recomputation of one
// column from the other.
#include <QString>
#include <QStringView>
#include <climits>
#include <cstdint>

#include "timer/timer_mode_dlg.h"

namespace {

// No cell value goes beyond what a schedule slot holds; longer digit runs saturate.
constexpr std::int64_t CELL_MAX = INT32_MAX;

// The range is symmetric, so a result can be negated without overflow; INT32_MIN never comes out.
std::int32_t Clamp(std::int64_t v) {
    if (v > CELL_MAX) {
        return INT32_MAX;
    }
    if (v < -CELL_MAX) {
        return -INT32_MAX;
    }
    return static_cast<std::int32_t>(v);
}

// Stops at one above CELL_MAX, so a digit run of any length cannot overflow, and the sums made
// from three such numbers still fit in 64 bits for Clamp to cut.
std::int64_t AppendDigit(std::int64_t number, QChar c) {
    number = number * 10 + (c.unicode() - u'0');
    return number > CELL_MAX ? CELL_MAX + 1 : number;
}

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The cell's first line, at most 63 characters, without white space at either end.
QString CellText(const QString& text) {
    QString line = text.section(u'\n', 0, 0).left(63);
    return line.trimmed();
}

// Widens before negating, because INT32_MIN has no positive 32-bit counterpart.
std::int64_t Magnitude(std::int32_t v) {
    return v < 0 ? -static_cast<std::int64_t>(v) : v;
}

} // namespace

// A row with no value shows blank. 90 gives "01:30", -90 gives "-01:30" and 5400 gives "01:30:00".
QString IntervalText(std::int32_t v) {
    if (v == 0) {
        return {};
    }
    std::int64_t m = Magnitude(v);
    const char* sign = v < 0 ? "-" : "";
    // An hour or more shows its hours, so that no interval looks shorter than it is.
    if (m >= 3600) {
        return QString::asprintf("%s%02u:%02u:%02u", sign, static_cast<unsigned>(m / 3600),
                                 static_cast<unsigned>(m % 3600 / 60),
                                 static_cast<unsigned>(m % 60));
    }
    return QString::asprintf("%s%02u:%02u", sign, static_cast<unsigned>(m / 60),
                             static_cast<unsigned>(m % 60));
}

// Hours are shown even when 0, and a repeat is marked at the end: 90 gives "00:01:30", -90 gives
// "00:01:30*".
QString TimeText(std::int32_t v) {
    if (v == 0) {
        return {};
    }
    std::int64_t m = Magnitude(v);
    return QString::asprintf("%02u:%02u:%02u%s", static_cast<unsigned>(m / 3600),
                             static_cast<unsigned>(m % 3600 / 60), static_cast<unsigned>(m % 60),
                             v < 0 ? "*" : "");
}

std::int32_t ParseIntervalCell(const QString& text) {
    QString t = CellText(text);
    bool negative = false;
    // Seconds, minutes:seconds or hours:minutes:seconds, as the cell shows them.
    std::int64_t numbers[3] = {};
    int count = 1;
    for (QChar c : t) {
        // A minus counts wherever it stands and does not part two numbers.
        if (c == u'-') {
            negative = true;
        } else if (IsDigit(c)) {
            numbers[count - 1] = AppendDigit(numbers[count - 1], c);
        } else if (count < 3) {
            // Any other character starts the next number, so "1::30" is 1 hour, 0 minutes and 30
            // seconds. After the third number it ends the parsing.
            ++count;
        } else {
            break;
        }
    }
    // The last number is always the seconds, so the meaning of the first depends on the count:
    // "90" and "1:30" both give 90, "1:00:00" gives 3600.
    std::int64_t hours = count == 3 ? numbers[0] : 0;
    std::int64_t minutes = count == 3 ? numbers[1] : count == 2 ? numbers[0] : 0;
    std::int32_t v = Clamp(numbers[count - 1] + (minutes + hours * 60) * 60);
    return negative ? -v : v;
}

std::int32_t ParseTimeCell(const QString& text) {
    QString t = CellText(text);
    if (t.isEmpty()) {
        return 0;
    }
    std::int64_t numbers[3] = {};
    int count = 1;
    bool starred = false;
    for (QChar c : t) {
        // The star ends the text, so "1:30*" gives -90. A minus has no meaning of its own here and
        // parts numbers like a colon.
        if (c == u'*') {
            starred = true;
            break;
        }
        if (IsDigit(c)) {
            numbers[count - 1] = AppendDigit(numbers[count - 1], c);
        } else if (count == 3) {
            break;
        } else {
            ++count;
        }
    }
    std::int64_t hours = count == 3 ? numbers[0] : 0;
    std::int64_t minutes = count == 3 ? numbers[1] : count == 2 ? numbers[0] : 0;
    std::int64_t seconds = numbers[count - 1];
    std::int32_t v = Clamp(seconds + (minutes + hours * 60) * 60);
    return starred ? -v : v;
}

void TimesFromIntervals(const TimerList& intervals, TimerList& times) {
    // Rows after the one that ends the loop below must read as blank, not keep old times.
    times.fill(0);
    times[0] = intervals[0];
    for (std::size_t i = 1; i < intervals.size() && intervals[i] != 0; ++i) {
        std::int64_t previous = times[i - 1];
        // A repeat's time is its first run, kept negative: intervals 60, 120, -300 give times 60,
        // 180, -480.
        times[i] = Clamp(intervals[i] > 0 ? previous + intervals[i] : intervals[i] - previous);
    }
}

void IntervalsFromTimes(const TimerList& times, TimerList& intervals) {
    intervals[0] = times[0];
    for (std::size_t k = 1; k < times.size(); ++k) {
        std::int64_t now = times[k];
        std::int64_t previous = times[k - 1];
        if (now < 0) {
            // Undoes the step above for a repeat: -480 after 180 gives -300.
            intervals[k] = Clamp(now + previous);
        } else if (now <= 0 || previous <= 0) {
            // A difference needs two plain times, so a blank row also blanks the interval below
            // it: times 60, 0, 180 give intervals 60, 0, 0.
            intervals[k] = 0;
        } else {
            intervals[k] = Clamp(now - previous);
        }
    }
}
