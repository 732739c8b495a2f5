#pragma once
// What the lab needs of each history row beyond what the history pane shows: the animal
// information at the time of the measurement, the error code, the data file and whether the
// user left the row out. One record per history row, in the same order; the rows fall into
// sets, each the measurements of one animal (a new animal number, or "New set", starts one).
// Records that carry the study record's set ids are in the set their id says.
#include <cstddef>
#include <string>
#include <vector>

constexpr int SESSION_NOT_SHOWN = -1; // a value the history row does not show

struct CSessionRecord {
    std::string id;    // the study record's id of the measurement ("" when not recorded)
    std::string setId; // the study record's id of its set ("" when not recorded)
    std::string stamp; // the result's YYMMDDhhmmss
    std::string animal, study, weight, sexAge, comment; // UTF-8
    int rate = SESSION_NOT_SHOWN;
    int sbp = SESSION_NOT_SHOWN; // mmHg
    int mbp = SESSION_NOT_SHOWN;
    int dbp = SESSION_NOT_SHOWN;
    int error = 0;
    std::string dataFile; // the file's name, "" when none was written
    bool excluded = false;
};

class CSessionLog {
public:
    void Append(const CSessionRecord& record) { m_records.push_back(record); }
    std::size_t Count() const { return m_records.size(); }
    const CSessionRecord& Record(std::size_t row) const { return m_records[row]; }
    // Both ignore a row that does not exist.
    void SetDataFile(std::size_t row, const std::string& name);
    void SetExcluded(std::size_t row, bool excluded);
    // The next row starts a new set even with the same animal number.
    void StartNewSet() { m_newSetAt.push_back(m_records.size()); }

    // The first row of the set that row belongs to (row may be Count(): the set a new row
    // with the last row's animal number would join).
    std::size_t SetStart(std::size_t row) const;
    // The first row of the current set (Count() when "New set" was pressed after the last).
    std::size_t CurrentSetStart() const { return SetStart(m_records.size()); }
    // Among the first preliminaryCount rows of its set.
    bool IsPreliminary(std::size_t row, int preliminaryCount) const;

private:
    bool StartsSet(std::size_t row) const;

    std::vector<CSessionRecord> m_records;
    std::vector<std::size_t> m_newSetAt; // rows where the user started a set
};

// The export: a header row and one row per record (the date as 2026-12-18 and the time, the
// animal texts, the values, the error code, preliminary and excluded as 0/1, the data file's
// name, and last the monitor's own YYMMDDhhmmss stamp), RFC 4180. A stamp that holds no real
// date or time leaves those cells empty; its own column still shows it.
std::string SessionCsv(const CSessionLog& log, int preliminaryCount);
