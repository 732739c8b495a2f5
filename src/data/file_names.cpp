/*
 * Builds data file names and header texts from a YYMMDDhhmmss stamp and an animal number.
 * DataFileName joins the stem and the suffix: stamp 240315093045 with animal 12 gives
 * A03150930.012, or A15093045.012 when the stem starts at the day. Missing stamp characters are
 * replaced by a filler, so the lengths stay fixed.
 */
#include "data/file_names.h"

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Puts the separator between pairs of characters: 240315 becomes 24/03/15. The result has 8
// characters for any stamp, with ? for the missing ones.
std::string StampText(const std::string& stamp, std::size_t from, char separator) {
    std::string out;
    for (std::size_t i = from; i < from + 6; ++i) {
        if (i > from && (i - from) % 2 == 0) {
            out += separator;
        }
        out += i < stamp.size() ? stamp[i] : '?';
    }
    return out;
}

} // namespace

std::string AnimalSuffix(const std::string& animalNumber) {
    std::size_t first = 0;
    std::size_t last = animalNumber.size();
    while (first < last && IsSpace(animalNumber[first])) {
        ++first;
    }
    while (last > first && IsSpace(animalNumber[last - 1])) {
        --last;
    }
    // The zeros guarantee three characters to cut off: an empty number gives 000, and A1234 gives
    // 234.
    std::string padded = "0000000" + animalNumber.substr(first, last - first);
    std::string suffix = padded.substr(padded.size() - 3);
    for (char& c : suffix) {
        if (!IsAsciiAlnum(c)) {
            c = '_';
        }
    }
    return suffix;
}

std::string FileStem(const std::string& stamp, int filenameType, bool timerMode) {
    // Starting at the day drops the month but keeps the seconds, so two recordings within one
    // minute get different stems.
    const std::size_t from = timerMode || filenameType == FILENAME_DDHHMMSS ? 4 : 2;
    std::string stem;
    for (std::size_t i = from; i < from + 8; ++i) {
        char c = i < stamp.size() ? stamp[i] : '_';
        stem += IsAsciiAlnum(c) ? c : '_';
    }
    return stem;
}

std::string DataFileName(const std::string& stamp, const std::string& animalNumber,
                         int filenameType, bool timerMode) {
    return "A" + FileStem(stamp, filenameType, timerMode) + "." + AnimalSuffix(animalNumber);
}

std::string StampDate(const std::string& stamp) {
    return StampText(stamp, 0, '/');
}

std::string StampTime(const std::string& stamp) {
    return StampText(stamp, 6, ':');
}

std::string NumberedName(const std::string& path, int n) {
    if (n <= 1) {
        return path;
    }
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so the number goes at the end: /d.1/A
    // becomes /d.1/A-2, while A1.012 becomes A1-2.012.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        dot = path.size();
    }
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}
