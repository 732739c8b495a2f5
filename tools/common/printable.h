#pragma once
// Bytes from the monitor or a file may be anything: the tools print them with every byte
// outside printable ASCII as \xNN, so a terminal never takes them as control sequences, and
// a backslash as "\\", so that "\x0A" in a text never reads like an escaped byte.
#include <cstdio>
#include <string>

inline std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out;
}
