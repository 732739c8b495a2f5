#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <cstring>

std::string DocumentsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) {
        dir = QDir::homePath();
    }
    std::string path = QDir::cleanPath(dir).toStdString();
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
