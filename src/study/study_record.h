#pragma once
// What the study record holds: one measurement row per result the program takes (kept in the
// history or not, error results too) and one event row per change made to a measurement, a
// set or a study (an exclusion, an inclusion again, a new set, and later group assignments,
// day marks and rule changes). Rows are only ever appended; a change is a new event.
//
// Standard library only, so the writer thread, the tools and the benchmarks use it without Qt.
#include <cstdint>
#include <string>

// A value the row does not have (an error result's pressures, MBP and DBP with DBP off).
constexpr int STUDY_NO_VALUE = -1;

// Where a row sits in its chain: one chain per store (each PC's store has its own, so rows
// pushed from several PCs to one server never have to be interleaved).
struct CChainLink {
    std::string origin;   // the id of the store the row was first written to
    std::int64_t seq = 0; // 1, 2, ... within the origin's chain; 0 until written
    std::string prevHash; // SHA-256 (hex) of the row before it in the chain; 64 zeros first
    std::string rowHash;  // SHA-256 (hex) of this row's canonical content, prevHash included

    bool operator==(const CChainLink&) const = default;
};

struct CStudyMeasurement {
    std::string id;            // unique (a random UUID), made when the result is taken
    std::string host;          // the PC's host name
    std::string user;          // the OS user
    int device = 0;            // the monitor's device number (1..16)
    std::string deviceVersion; // the monitor's version text
    std::int64_t utcMs = 0;    // the PC's time, milliseconds since 1970-01-01 00:00 UTC
    int utcOffsetMin = 0;      // the PC's offset from UTC then, in minutes (+60: UTC+01:00)
    std::string stamp;         // the monitor's own YYMMDDhhmmss
    std::string animal, study, weight, sexAge, comment; // UTF-8, as the Animal dialog had them
    int sbp = STUDY_NO_VALUE;                           // mmHg
    int mbp = STUDY_NO_VALUE;
    int dbp = STUDY_NO_VALUE;
    int rate = STUDY_NO_VALUE; // pulse rate, beats per minute
    int error = 0;             // the monitor's error code, 0 = none
    bool kept = false;         // a history row was made for it
    bool saved = false;        // its data file was written
    std::string dataFile;      // the data file's full path (bytes, as on disk), "" when none
    std::string dataSha256;    // SHA-256 (hex) of the data file's bytes, "" when none
    std::string setId;         // the set it belongs to (a UUID shared by the set's rows)
    bool preliminary = false;  // among the preliminary measurements of its set when taken
    int number = 0;            // the monitor's measurement number (the history's N), 0 = none
    CChainLink link;           // filled by the store when written

    bool operator==(const CStudyMeasurement&) const = default;
};

// Event kinds this program writes; other layers add their own (a store keeps any kind).
constexpr const char* STUDY_EVENT_EXCLUDE = "exclude"; // target: a measurement id
constexpr const char* STUDY_EVENT_INCLUDE = "include"; // target: a measurement id
constexpr const char* STUDY_EVENT_NEW_SET = "new_set"; // target: the new set's id
// A result's data file saved after its row was written (Save As after a failed write);
// target: the measurement id, value: the file's hash and path (study_files.h).
constexpr const char* STUDY_EVENT_FILE_SAVED = "file_saved";

struct CStudyEvent {
    std::string id;   // unique (a random UUID)
    std::string host; // the PC's host name
    std::string user; // the OS user who made the change
    int device = 0;   // the monitor the change was made at, 0 = none (e.g. the Study window)
    std::int64_t utcMs = 0;
    int utcOffsetMin = 0;
    std::string kind;   // STUDY_EVENT_* or a later layer's kind
    std::string study;  // the study number the event belongs to, "" = none
    std::string target; // what it is about: a measurement id, a set id, an animal, a day...
    std::string value;  // the kind's value ("" when the kind needs none)
    std::string reason; // the user's reason, "" when none was given
    CChainLink link;

    bool operator==(const CStudyEvent&) const = default;
};
