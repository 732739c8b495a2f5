/*
 * Converts between UTC seconds with an offset, day numbers counted from 1970-01-01, and ISO 8601
 * text. The offset is added first and the sum is divided by whole days, rounding down, so times
 * before 1970 also land on the right date. Two calendar routines, inverse to each other, do the
 * date arithmetic, and the parser uses the way back to reject impossible dates.
 */
#include "study/study_days.h"

#include <cstdio>

namespace {

constexpr std::int64_t kDay = 86400;

// C++ division truncates toward zero: -1 / 86400 is 0, but one second before 1970 belongs to day
// -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The civil calendar's days from and to (year, month, day), proleptic Gregorian.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    const std::int64_t era = FloorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 years and 719468 those from 0000-03-01 to 1970-01-01. For
    // 1970-01-01, era 4 gives 584388 and doe is 135080, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the era's last day, 146096, this gives
    // 145999 / 365 = 399; a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

} // namespace

// 82800 (23:00 UTC) at offset 7200 makes 90000, which is day 1, already the next local date.
int StudyDay(std::int64_t utc, int utcOffset) {
    return static_cast<int>(FloorDiv(utc + utcOffset, kDay));
}

std::string StudyDayText(int day) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(day, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

std::optional<int> ParseStudyDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    // Checking digits first keeps signs and spaces out and means stoi cannot throw.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    const int y = std::stoi(text.substr(0, 4));
    const auto m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const auto d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    if (m < 1 || m > 12 || d < 1 || d > 31) {
        return std::nullopt;
    }
    const auto day = static_cast<int>(DaysFromCivil(y, m, d));
    // 31 February comes back as a day of March.
    if (StudyDayText(day) != text) {
        return std::nullopt;
    }
    return day;
}

std::string StudyTimeText(std::int64_t utc, int utcOffset) {
    const std::int64_t local = utc + utcOffset;
    const std::int64_t day = FloorDiv(local, kDay);
    // Rounding down keeps this within 0 to 86399 even before 1970: utc 0 at -18000 is day -1,
    // second 68400, or 19:00.
    const std::int64_t second = local - day * kDay;
    // The sign is printed separately, so -12600 gives 210 minutes and "-03:30" rather than a minus
    // in both parts.
    const int offsetMinutes = (utcOffset < 0 ? -utcOffset : utcOffset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d%c%02d:%02d",
                  StudyDayText(static_cast<int>(day)).c_str(), static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60),
                  utcOffset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}
