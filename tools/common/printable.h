#pragma once
// Bytes from the monitor or a file may be anything: the tools print them with every byte
// outside printable ASCII as \xNN, so a terminal never takes them as control sequences, and
// a backslash as "\\", so that "\x0A" in a text never reads like an escaped byte.
#include <cstdio>
#include <string>

inline void AppendEscapedByte(std::string& out, unsigned char ch) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", ch);
    out += hex;
}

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

// The length of the well-formed UTF-8 sequence of a printable character above ASCII at
// text[at] (U+00A0 and up: the C1 controls are escaped too), or 0.
inline std::size_t PrintableUtf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned b0 = byte(at);
    const auto cont = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(at + 1)) {
        return b0 == 0xC2 && byte(at + 1) < 0xA0 ? 0 : 2; // C2 80..9F: C1 controls
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(at + 1) && cont(at + 2)) {
        const unsigned b1 = byte(at + 1);
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) {
            return 0; // overlong, or a surrogate
        }
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(at + 1) && cont(at + 2) && cont(at + 3)) {
        const unsigned b1 = byte(at + 1);
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90)) {
            return 0; // overlong, or above U+10FFFF
        }
        return 4;
    }
    return 0;
}

// As Printable, but the characters of well-formed UTF-8 are kept: valid UTF-8 text for a
// CSV cell that a person reads, from which the bytes come back exactly by undoing "\\" and
// "\xNN" (a file name is bytes, and need not be UTF-8).
inline std::string PrintableUtf8(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const std::size_t n = ch >= 0x80 ? PrintableUtf8Length(text, i) : 0;
        if (n != 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            AppendEscapedByte(out, ch);
        }
        ++i;
    }
    return out;
}
