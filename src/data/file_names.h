#pragma once
// How a measurement's data file is named: "A" + eight stamp digits + "." + the animal suffix.
#include <string>

#include "settings/monitor_setting.h" // FILENAME_MMDDHHMM, FILENAME_DDHHMMSS, FILENAME_FREE

// The last three characters of "0000000" + the trimmed animal number; any character other
// than an ASCII letter or digit becomes "_", so a number from the monitor cannot name a folder.
std::string AnimalSuffix(const std::string& animalNumber);

// Eight characters of the YYMMDDhhmmss stamp: DDhhmmss in timer mode or for type 1, else
// MMDDhhmm. Characters that are not letters or digits, or missing, become "_".
std::string FileStem(const std::string& stamp, int filenameType, bool timerMode);

// "A" + stem + "." + suffix, e.g. A12151030.007.
std::string DataFileName(const std::string& stamp, const std::string& animalNumber,
                         int filenameType, bool timerMode);

// The header texts of the stamp: YY/MM/DD and hh:mm:ss; a missing character reads "?".
std::string StampDate(const std::string& stamp);
std::string StampTime(const std::string& stamp);

// The n-th choice for a file that must not replace another: n = 1 is path itself, n >= 2
// puts "-n" before the extension (A15103045-2.007).
std::string NumberedName(const std::string& path, int n);
