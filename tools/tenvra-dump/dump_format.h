#pragma once
// The three ways tenvra-dump shows a data file, as text. Every byte a file may hold comes out
// printable: escaped in the summary, as \uNNNN in JSON.
#include <cstdint>
#include <string>

#include "data/data_file.h"

// The file's name, date (2026-12-18), time, animal, the three pressures and the number of
// pulse marks.
std::string SummaryText(const std::string& path, const CDataFileContent& c);
// The header row and one row per sample up to the recording's end: its index, its time in
// seconds, the pressure and oscillation and the analysed envelope (blank where none), CR LF.
std::string CsvText(const CDataFileContent& c, const std::int16_t* envelope);
// One JSON object on one line, with its newline.
std::string JsonObject(const CDataFileContent& c, const std::int16_t* envelope);

// --summary: the header row, and one row per file with its path and what its header holds
// (the date as 2026-12-18, the pressures in mmHg, and last the header's own date and time
// texts), as RFC 4180 CSV in UTF-8. The path keeps its UTF-8 characters and shows any other
// byte, control character or backslash as \xNN or "\\" (undone, the bytes come back exactly);
// texts are taken as the monitor's 8-bit characters and control characters become "?", so a
// terminal never takes them as commands.
std::string StudyCsvHeader();
std::string StudyCsvRow(const std::string& path, const CDataFileContent& c);
