#pragma once
// A study as the Study window reads it from the store: its readings and its log of events
// (group assignments, day marks, rule changes, manual exclusions), each with who, when and
// why.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/session_stats.h"

// One reading of the study as the store holds it.
struct CStudyReading {
    std::string id;                                   // the store's id of the measurement
    std::string animal;                               // UTF-8
    std::int64_t utc = 0;                             // the PC's time, seconds since 1970 UTC
    int utcOffset = 0;                                // the PC's offset from UTC then, seconds
    std::array<int, SV_COUNT> values{-1, -1, -1, -1}; // SBP, MBP, DBP mmHg, pulse rate bpm; -1 none
    int error = 0;
    bool preliminary = false;
    bool kept = true;      // a history row was made for it (an unkept result enters no figure)
    bool excluded = false; // the latest manual exclusion
    std::string excludeReason;
    std::string host; // the PC it came from
    std::string user;
    std::string dataFile; // the data file's name, "" when none was written
};

// One event of the study's log, as the store keeps it.
struct CStudyLogEntry {
    std::string kind;   // "group", "day", "rule" (study_rules.h); "exclude", "include"
    std::string target; // what it is about: an animal, an animal's day, a rule, a reading's id
    std::string value;
    std::string reason;
    std::string user;
    std::string host;
    std::int64_t utc = 0; // when, seconds since 1970 UTC, at utcOffset east of UTC
    int utcOffset = 0;
};

struct CStudyData {
    std::string study; // the STUDY No.
    std::vector<CStudyReading> readings;
    std::vector<CStudyLogEntry> log; // in the order the store took them
};

// Where the Study window reads studies and writes its changes: the study store, behind a
// narrow interface (so the window does not depend on the store's engine). Every call
// returns false with a message for the user when the store cannot be read or written.
class IStudySource {
public:
    virtual ~IStudySource() = default;
    // The study numbers that have readings, sorted.
    virtual bool ListStudies(std::vector<std::string>& out, std::string& error) = 0;
    // Every reading of the study with its latest manual exclusion, and its log in order.
    virtual bool ReadStudy(const std::string& study, CStudyData& out, std::string& error) = 0;
    // Appends one change (kind, target, value) of the study with the user's reason; the user,
    // the PC and the time are the source's.
    virtual bool AppendChange(const std::string& study, const std::string& kind,
                              const std::string& target, const std::string& value,
                              const std::string& reason, std::string& error) = 0;
    // What the figures of the last read lack or rest on, for the user ("" when nothing).
    virtual std::string Note() const { return {}; }
};
