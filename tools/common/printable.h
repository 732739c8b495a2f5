#pragma once
// Bytes from the monitor or a file may be anything: the tools print them with every byte
// outside printable ASCII as \xNN, so a terminal never takes them as control sequences, and
// a backslash as "\\", so that "\x0A" in a text never reads like an escaped byte.
#include <string>

// PrintableUtf8 for a CSV cell, reversible, shared with the study record.
#include "platform/escaped_bytes.h"

inline std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            AppendEscapedByte(out, ch);
        }
    }
    return out;
}
