#pragma once
// Dates and times for people and tools outside the program: ISO 8601 with the full year
// (2026-12-18) and the time as hh:mm:ss, which R, pandas and spreadsheets read without being
// told a format. The monitor's two-digit years are those of 2000 to 2099, as its clock's.
// Each gives "" for a text that is no real date or time (month 13, 31 February, a character
// that is not a digit, too short), never a date made up from it.
#include <string>

// From the result's stamp YYMMDDhhmmss.
std::string IsoDateOfStamp(const std::string& stamp);
std::string IsoTimeOfStamp(const std::string& stamp);
// "2026-12-18 10:30:45", or "" when either half is not real.
std::string IsoDateTimeOfStamp(const std::string& stamp);

// From a data file's header texts YY/MM/DD and hh:mm:ss.
std::string IsoDateOfFileDate(const std::string& date);
std::string IsoTimeOfFileTime(const std::string& time);
