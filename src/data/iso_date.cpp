/*
 * Builds ISO texts from fixed-position digit pairs, with "" as the one sign of failure. The public
 * functions check the length and, for file headers, the separators, then pass the pairs to Date or
 * Time. TwoDigits gives -1 for an unreadable pair, and the range checks there reject it, so no
 * caller tests for it.
 */
#include "data/iso_date.h"

#include <cstdio>

namespace {

// The two digits at text[at], or -1.
int TwoDigits(const std::string& text, std::size_t at) {
    if (at + 2 > text.size()) {
        return -1;
    }
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') {
        return -1;
    }
    return (a - '0') * 10 + (b - '0');
}

// month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string Date(int yy, int month, int day) {
    // The month is tested before DaysInMonth uses it as an index. Stamp digits 260231 give day 31
    // against 28 and so "".
    if (yy < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(2000 + yy, month)) {
        return "";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2000 + yy, month, day);
    return text;
}

std::string Time(int hour, int minute, int second) {
    // Second 60 is refused, so a leap second reads as no real time.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return "";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    return text;
}

// A header text of exactly eight characters with separator at 2 and 5.
bool Separated(const std::string& text, char separator) {
    return text.size() == 8 && text[2] == separator && text[5] == separator;
}

} // namespace

std::string IsoDateOfStamp(const std::string& stamp) {
    if (stamp.size() != 12) {
        return "";
    }
    return Date(TwoDigits(stamp, 0), TwoDigits(stamp, 2), TwoDigits(stamp, 4));
}

std::string IsoTimeOfStamp(const std::string& stamp) {
    if (stamp.size() != 12) {
        return "";
    }
    return Time(TwoDigits(stamp, 6), TwoDigits(stamp, 8), TwoDigits(stamp, 10));
}

std::string IsoDateTimeOfStamp(const std::string& stamp) {
    const std::string date = IsoDateOfStamp(stamp), time = IsoTimeOfStamp(stamp);
    // One bad half empties the whole text: a real date with hour 24 gives "", not the date alone.
    return date.empty() || time.empty() ? std::string() : date + " " + time;
}

std::string IsoDateOfFileDate(const std::string& date) {
    if (!Separated(date, '/')) {
        return "";
    }
    return Date(TwoDigits(date, 0), TwoDigits(date, 3), TwoDigits(date, 6));
}

std::string IsoTimeOfFileTime(const std::string& time) {
    if (!Separated(time, ':')) {
        return "";
    }
    return Time(TwoDigits(time, 0), TwoDigits(time, 3), TwoDigits(time, 6));
}
