#include "data/monitor_text.h"

std::string MonitorToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToMonitor(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += text[i++];
            continue;
        }
        // Length of this sequence by its lead byte; a stray byte counts as one character.
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::size_t end = i + 1;
        while (end < text.size() && end < i + n &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        // 0xC0 and 0xC1 only lead over-long forms (0xC0 0x80 would put a zero in the field).
        bool latin1 = n == 2 && end == i + 2 && c >= 0xC2 && c <= 0xC3;
        out += latin1 ? static_cast<char>((c & 0x03) << 6 |
                                          (static_cast<unsigned char>(text[i + 1]) & 0x3F))
                      : '?';
        i = end;
    }
    return out;
}
