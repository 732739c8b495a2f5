#pragma once
// Bytes that may be anything (a file name need not be UTF-8) as valid UTF-8 text from which
// they come back exactly: the characters of well-formed UTF-8 are kept, a backslash is
// "\\" and every other byte outside printable ASCII is \xNN. Standard library only, so the
// tools and the study record share it.
#include <cstdio>
#include <string>
#include <utility>

inline void AppendEscapedByte(std::string& out, unsigned char ch) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", ch);
    out += hex;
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

// The escaped text of bytes: valid UTF-8 for a CSV cell that a person reads.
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

// The bytes back from PrintableUtf8's text ("\\" and "\xNN" undone); false when text holds
// a backslash that starts neither.
inline bool BytesOfPrintableUtf8(const std::string& text, std::string& bytes) {
    const auto hexDigit = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            i += 1;
            continue;
        }
        const int hi = i + 3 < text.size() && text[i + 1] == 'x' ? hexDigit(text[i + 2]) : -1;
        const int lo = hi >= 0 ? hexDigit(text[i + 3]) : -1;
        if (lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
    }
    bytes = std::move(out);
    return true;
}
