#pragma once
// The monitor keeps texts as plain 8-bit characters, the program as UTF-8. Each monitor
// byte is taken as the character of that code (Latin-1), so any byte value gives valid text
// and comes back unchanged; a character the monitor cannot hold is sent as "?".
#include <string>

std::string MonitorToUtf8(const std::string& bytes);
std::string Utf8ToMonitor(const std::string& text);
