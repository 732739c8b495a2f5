#pragma once
// A measurement's data file as the record holds it. A result whose file could not be written
// at first may be saved later (Save As): its row stays as written (saved 0) and an event says
// that the file now exists, with its path and hash. The latest such event names the file;
// without one, the row's own file does. Standard library only.
#include <map>
#include <string>
#include <vector>

#include "study/study_record.h"

// The value of a STUDY_EVENT_FILE_SAVED event: the file's SHA-256 (64 hex digits), a space,
// and its full path, so that a path holding anything still reads back whole. A path that
// does not read as itself (study/stored_path.h) follows a backslash instead of the space, as
// its reversible escape: an event's value is UTF-8 text, and one written before with a
// space reads literally as ever.
std::string SavedFileValue(const std::string& sha256, const std::string& path);
// False when value is not of that form; path gets the file's bytes.
bool ParseSavedFileValue(const std::string& value, std::string& sha256, std::string& path);

struct CRecordedFile {
    std::string path;   // "" when the measurement has no data file
    std::string sha256; // "" when none
    const CStudyEvent* savedBy = nullptr; // the later save that named it, nullptr for the row's own
};

// The latest well-formed file-saved event of each measurement id among events (in the order
// made; a later time wins, as for exclusions).
std::map<std::string, const CStudyEvent*> LaterSaves(const std::vector<CStudyEvent>& events);
// The measurement's data file: its latest later save, else its own when it was written.
CRecordedFile RecordedFileOf(const CStudyMeasurement& m,
                             const std::map<std::string, const CStudyEvent*>& laterSaves);
