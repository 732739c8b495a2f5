#pragma once
// The study record's times: the PC's time in milliseconds since 1970 UTC with its offset
// from UTC, written as ISO 8601 with the full year (2026-12-18, 14:03:07, +01:00).
#include <cstdint>
#include <string>

// The PC's offset from UTC at that moment (its time zone, summer time included), minutes.
int UtcOffsetMinutes(std::int64_t secondsSince1970);
// "2026-12-18", "14:03:07" and "+01:00" of the local time the UTC time and offset give.
std::string IsoDate(std::int64_t utcMs, int offsetMin);
std::string IsoTime(std::int64_t utcMs, int offsetMin);
std::string IsoOffset(int offsetMin);
// "2026-12-18T14:03:07.123+01:00".
std::string IsoDateTime(std::int64_t utcMs, int offsetMin);
// The local calendar day holding secondsSince1970, as [from, to) in UTC milliseconds.
void LocalDayRange(std::int64_t secondsSince1970, std::int64_t& fromUtcMs, std::int64_t& toUtcMs);
// The monitor's YYMMDDhhmmss stamp as "2026-12-18 14:03:07" (20YY), or "" when malformed.
std::string StampIso(const std::string& stamp);
