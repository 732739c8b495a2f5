/*
 * Writes and reads the text value that ties a data file's hash to its path, and works out which
 * file a measurement has now. The later saves are gathered once into a map by measurement id,
 * which is then looked up for each measurement. That map points into the caller's events, so the
 * vector must outlive it unchanged.
 */
#include "study/study_files.h"

#include <utility>

#include "platform/escaped_bytes.h"
#include "study/stored_path.h"

namespace {

constexpr std::size_t kHashDigits = 64;

bool IsHexHash(const std::string& text) {
    if (text.size() != kHashDigits) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

constexpr char kPlainPath = ' ';
constexpr char kEscapedPath = '\\';

std::string SavedFileValue(const std::string& sha256, const std::string& path) {
    bool escaped = false;
    const std::string text = StoredPathText(path, escaped);
    return sha256 + (escaped ? kEscapedPath : kPlainPath) + text;
}

bool ParseSavedFileValue(const std::string& value, std::string& sha256, std::string& path) {
    // Needs at least 66 characters: 64 lowercase hex digits, the mark and a path of one or more.
    // Splitting by position lets the path itself hold spaces.
    if (value.size() <= kHashDigits + 1 || !IsHexHash(value.substr(0, kHashDigits))) {
        return false;
    }
    const char mark = value[kHashDigits];
    std::string text = value.substr(kHashDigits + 1);
    if (mark == kEscapedPath) {
        std::string bytes;
        if (!BytesOfPrintableUtf8(text, bytes)) {
            return false;
        }
        text = std::move(bytes);
    } else if (mark != kPlainPath) {
        return false;
    }
    // The outputs are set only once everything has parsed, so a failed call leaves them untouched.
    sha256 = value.substr(0, kHashDigits);
    path = std::move(text);
    return true;
}

std::map<std::string, const CStudyEvent*> LaterSaves(const std::vector<CStudyEvent>& events) {
    std::map<std::string, const CStudyEvent*> latest;
    std::string sha256, path;
    for (const CStudyEvent& e : events) {
        if (e.kind != STUDY_EVENT_FILE_SAVED || !ParseSavedFileValue(e.value, sha256, path)) {
            continue;
        }
        const CStudyEvent*& slot = latest[e.target];
        // With equal times the event further on in the list wins.
        if (slot == nullptr || e.utcMs >= slot->utcMs) {
            slot = &e;
        }
    }
    return latest;
}

CRecordedFile RecordedFileOf(const CStudyMeasurement& m,
                             const std::map<std::string, const CStudyEvent*>& laterSaves) {
    CRecordedFile file;
    const auto found = laterSaves.find(m.id);
    if (found != laterSaves.end() &&
        ParseSavedFileValue(found->second->value, file.sha256, file.path)) {
        file.savedBy = found->second;
        return file;
    }
    // A row not marked as saved yields an empty path and hash, even if it names a file.
    if (m.saved && !m.dataFile.empty()) {
        file.path = m.dataFile;
        file.sha256 = m.dataSha256;
    }
    return file;
}
