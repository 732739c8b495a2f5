/*
 * Converts between seconds and local calendar fields through the C library, using the process's
 * time zone, and reads the system clock.
 */
#include "platform/wall_clock.h"

#include <ctime>

CLocalTime ToLocalTime(std::int64_t secondsSince1970) {
    std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    CLocalTime out;
    // On failure the caller gets CLocalTime's defaults, 1 January 1970 at midnight.
    if (localtime_r(&t, &tm) == nullptr) {
        return out;
    }
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.dayOfWeek = tm.tm_wday;
    return out;
}

std::int64_t FromLocalTime(const CLocalTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // Lets mktime work out whether summer time applies on that date; 0 would take a summer time as
    // standard time and shift it. mktime also normalises fields, so 32 January becomes 1 February.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(t);
}

std::int64_t CSystemClock::Now() const {
    return static_cast<std::int64_t>(std::time(nullptr));
}
