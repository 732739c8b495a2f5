/*
 * Converts between UTC times and local calendar texts. The Iso functions that take a time use the
 * offset handed to them, through Local and CivilFromDays, so a stored record reads the same on a
 * PC in another time zone. Only UtcOffsetMinutes and LocalDayRange ask the system for its zone.
 * StampIso merely rearranges text and converts no time.
 */
#include "study/study_time.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), from H. Hinnant's algorithm.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    // Moves day 0 to 1 March of year 0, so that a leap day comes last in its year. Day 0 of 1970
    // becomes 719468, which gives era 4, yoe 369, doy 306 and mp 10, and so 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the year before, hence the added 1.
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

struct CLocal {
    int y, mo, d, h, mi, s, ms;
};

CLocal Local(std::int64_t utcMs, int offsetMin) {
    const std::int64_t ms = utcMs + std::int64_t{offsetMin} * 60000;
    // Rounding down keeps inDay between 0 and 86399999 before 1970 too: -1 ms at offset 0 is day
    // -1 with 86399999 ms left, 23:59:59.999 on 1969-12-31.
    const std::int64_t days = FloorDiv(ms, 86400000);
    const std::int64_t inDay = ms - days * 86400000;
    CLocal l{};
    CivilFromDays(days, l.y, l.mo, l.d);
    l.h = static_cast<int>(inDay / 3600000);
    l.mi = static_cast<int>(inDay / 60000 % 60);
    l.s = static_cast<int>(inDay / 1000 % 60);
    l.ms = static_cast<int>(inDay % 1000);
    return l;
}

} // namespace

int UtcOffsetMinutes(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return static_cast<int>(local.tm_gmtoff / 60);
}

std::string IsoDate(std::int64_t utcMs, int offsetMin) {
    const CLocal l = Local(utcMs, offsetMin);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", l.y, l.mo, l.d);
    return text;
}

std::string IsoTime(std::int64_t utcMs, int offsetMin) {
    const CLocal l = Local(utcMs, offsetMin);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", l.h, l.mi, l.s);
    return text;
}

std::string IsoOffset(int offsetMin) {
    // The sign is written apart from the hours, since -30 minutes has 0 hours and must still give
    // "-00:30".
    const int a = offsetMin < 0 ? -offsetMin : offsetMin;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offsetMin < 0 ? '-' : '+', a / 60 % 100,
                  a % 60);
    return text;
}

std::string IsoDateTime(std::int64_t utcMs, int offsetMin) {
    const CLocal l = Local(utcMs, offsetMin);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", l.y, l.mo, l.d, l.h,
                  l.mi, l.s, l.ms);
    return text + IsoOffset(offsetMin);
}

void LocalDayRange(std::int64_t secondsSince1970, std::int64_t& fromUtcMs, std::int64_t& toUtcMs) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm day{};
    localtime_r(&t, &day);
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // Lets mktime work out summer time for each midnight, which can differ from that at the given
    // moment. A day of a clock change thus comes out 23 or 25 hours long.
    day.tm_isdst = -1;
    std::tm next = day;
    // May go past the month's end; mktime turns 32 December into 1 January.
    next.tm_mday += 1;
    fromUtcMs = std::int64_t{std::mktime(&day)} * 1000;
    toUtcMs = std::int64_t{std::mktime(&next)} * 1000;
}

std::string StampIso(const std::string& stamp) {
    if (stamp.size() != 12) {
        return {};
    }
    for (char c : stamp) {
        // The cast is needed because isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return "20" + stamp.substr(0, 2) + "-" + stamp.substr(2, 2) + "-" + stamp.substr(4, 2) + " " +
           stamp.substr(6, 2) + ":" + stamp.substr(8, 2) + ":" + stamp.substr(10, 2);
}
