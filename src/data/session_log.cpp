/*
 * Keeps the session's rows and works out their sets on demand: no set is stored, SetStart walks
 * back to the nearest row that StartsSet accepts. IsPreliminary counts from there, and SessionCsv
 * asks it for each row, so the export follows the same set rules.
 */
#include "data/session_log.h"

#include <algorithm>

#include "data/csv_text.h"
#include "data/iso_date.h"
#include "data/monitor_text.h"

void CSessionLog::SetDataFile(std::size_t row, const std::string& name) {
    if (row < m_records.size()) {
        m_records[row].dataFile = name;
    }
}

void CSessionLog::SetExcluded(std::size_t row, bool excluded) {
    if (row < m_records.size()) {
        m_records[row].excluded = excluded;
    }
}

bool CSessionLog::StartsSet(std::size_t row) const {
    if (row == 0) {
        return true;
    }
    // The study record decided the set when the result was taken.
    if (row < m_records.size() && !m_records[row].setId.empty() &&
        !m_records[row - 1].setId.empty()) {
        return m_records[row].setId != m_records[row - 1].setId;
    }
    // A mark may equal Count(), so a set started before its first row exists is found too.
    if (std::find(m_newSetAt.begin(), m_newSetAt.end(), row) != m_newSetAt.end()) {
        return true;
    }
    return row < m_records.size() && m_records[row].animal != m_records[row - 1].animal;
}

std::size_t CSessionLog::SetStart(std::size_t row) const {
    row = std::min(row, m_records.size());
    // Ends at row 0 at the latest, which StartsSet accepts without a look at the records.
    while (!StartsSet(row)) {
        --row;
    }
    return row;
}

bool CSessionLog::IsPreliminary(std::size_t row, int preliminaryCount) const {
    // With a count of 2 and a set starting at row 5, rows 5 and 6 are preliminary. The test for >
    // 0 comes first because a negative count would turn huge in the cast.
    return preliminaryCount > 0 && row - SetStart(row) < static_cast<std::size_t>(preliminaryCount);
}

std::string SessionCsv(const CSessionLog& log, int preliminaryCount) {
    std::string out = CsvRow({"date", "time", "animal", "study", "weight", "sex_age", "comment",
                              "sbp", "mbp", "dbp", "pulse_rate", "error_code", "preliminary",
                              "excluded", "data_file", "monitor_stamp"});
    for (std::size_t i = 0; i < log.Count(); ++i) {
        const CSessionRecord& r = log.Record(i);
        out += CsvRow({IsoDateOfStamp(r.stamp), IsoTimeOfStamp(r.stamp), r.animal, r.study,
                       r.weight, r.sexAge, r.comment, CsvNumber(r.sbp), CsvNumber(r.mbp),
                       CsvNumber(r.dbp), CsvNumber(r.rate), std::to_string(r.error),
                       log.IsPreliminary(i, preliminaryCount) ? "1" : "0", r.excluded ? "1" : "0",
                       r.dataFile, MonitorToUtf8(r.stamp)});
    }
    return out;
}
