#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return n;
}

} // namespace

bool IsUtf8Text(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceAt(text, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string PathForDisplay(const std::string& path) {
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = Utf8SequenceAt(path, i);
        if (n == 0) {
            char mark[5];
            std::snprintf(mark, sizeof mark, "\\x%02X", static_cast<unsigned char>(path[i]));
            shown += mark;
            ++i;
        } else {
            shown.append(path, i, n);
            i += n;
        }
    }
    return shown;
}

std::string DocumentsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) {
        dir = QDir::homePath();
    }
    dir = QDir::cleanPath(dir);
    std::string path = dir.toStdString();
    // Qt holds paths as text: the bytes of a home folder whose name is no UTF-8 are lost in
    // it, and the path would name a sibling folder. The part below the home folder is put
    // back onto the home folder's own bytes.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/' && !IsUtf8Text(home)) {
        std::string raw = home;
        while (raw.size() > 1 && raw.back() == '/') {
            raw.pop_back();
        }
        const QString homeText = QDir::cleanPath(QFile::decodeName(home));
        if (dir == homeText || dir.startsWith(homeText + "/")) {
            path = raw + dir.mid(homeText.size()).toStdString();
        }
    }
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string SystemErrorText(int errorNumber) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errorNumber);
}
