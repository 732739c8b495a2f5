/*
 * Turns a typed hexadecimal vendor ID into a 16-bit number. It narrows two indexes over the text
 * to skip blanks and a prefix, checks the length, then folds the digits, and writes the output
 * only on success.
 */
#include "device/usb_vendor_setting.h"

#include <cctype>

bool ParseUsbVendorId(const std::string& text, std::optional<std::uint16_t>* vendorId) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    if (begin == end) {
        *vendorId = std::nullopt;
        return true;
    }
    // The length must exceed 2, so a bare "0x" keeps its x and fails as a non-digit.
    if (end - begin > 2 && text[begin] == '0' &&
        (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
        begin += 2;
    }
    if (end - begin < 1 || end - begin > 4) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) {
            return false;
        }
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    *vendorId = static_cast<std::uint16_t>(value);
    return true;
}
