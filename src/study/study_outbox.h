#pragma once
// The rows waiting for a store that cannot be written: kept in memory and in an outbox file
// beside the store, one line per row, each line flushed to disk before the row counts as
// waiting. A line cut short by a kill is ignored when the file is read back; the rows are
// written to the store in the order they came, and a row the store already has is skipped
// (the id decides), so a replay that is itself interrupted writes nothing twice.
#include <cstddef>
#include <string>
#include <vector>

#include "study/study_record.h"

struct CPendingRow {
    bool isEvent = false;
    CStudyMeasurement measurement;
    CStudyEvent event;
    const std::string& Id() const { return isEvent ? event.id : measurement.id; }
};

// One line of the outbox file (with its "\n"), and back; false for a line that is not one.
std::string OutboxLine(const CPendingRow& row);
bool ParseOutboxLine(const std::string& line, CPendingRow& row);

class CStudyOutbox {
public:
    // path "" keeps the rows in memory only.
    explicit CStudyOutbox(std::string path);
    const std::string& Path() const { return m_path; }

    // Reads the rows a previous run left; returns how many.
    std::size_t Load();
    // Adds a row at the end, on disk first; false (errno in error) when the file could not be
    // written: the row then waits in memory only.
    bool Add(const CPendingRow& row, int& error);
    const std::vector<CPendingRow>& Rows() const { return m_rows; }
    std::size_t Count() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }
    // The first count rows are in the store: they leave, in memory and on disk (the file is
    // removed when none is left, else rewritten whole with what is left).
    void Drop(std::size_t count);
    // Whether the last Add reached the disk.
    bool OnDisk() const { return m_onDisk; }

private:
    std::string m_path;
    std::vector<CPendingRow> m_rows;
    bool m_onDisk = true;
};
