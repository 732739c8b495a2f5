#pragma once
// Study days are calendar days of the PC's time zone when the reading was taken: the store
// keeps each reading's UTC time with the PC's offset, so a day does not move when the study
// is read on a PC in another zone or after a change to summer time.
#include <cstdint>
#include <optional>
#include <string>

// Days since 1970-01-01 of the local calendar date of utc (seconds since 1970 UTC) at
// utcOffset seconds east of UTC.
int StudyDay(std::int64_t utc, int utcOffset);
// "YYYY-MM-DD" of a day number.
std::string StudyDayText(int day);
// The day number of "YYYY-MM-DD"; nothing for any other text or an impossible date.
std::optional<int> ParseStudyDay(const std::string& text);
// "YYYY-MM-DDThh:mm:ss+hh:mm" of utc at utcOffset (ISO 8601).
std::string StudyTimeText(std::int64_t utc, int utcOffset);
