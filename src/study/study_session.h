#pragma once
// One monitor's day read back from the study record as the history pane and the Statistics
// window show it: the kept results in the order taken, each with its set and its latest
// exclusion state, and whether a new set was started after the last of them. Standard
// library only, so the restore is timed without a window.
#include <string>
#include <vector>

#include "data/doc_frame.h"
#include "data/session_log.h"
#include "study/study_store.h"

struct CRestoredRow {
    int error = 0;
    CHistoryRecord history; // as the history pane takes it
    CSessionRecord session; // the record's texts and values as taken, id and set included
    bool excluded = false;  // its latest exclusion or inclusion says so
    bool preliminary = false;
};

struct CRestoredDay {
    std::vector<CRestoredRow> rows;
    // "New set" was pressed after the last kept result: the next one starts pendingSetId.
    bool newSetPending = false;
    std::string pendingSetId;
};

// The kept measurements of rows (in the order read), the latest exclude or include event of
// each, and a trailing new-set event.
CRestoredDay RestoreDay(const CStudyRows& rows);

// The latest exclude or include event on each measurement decides: true when it is excluded.
bool LatestExcluded(const std::vector<CStudyEvent>& events, const std::string& measurementId,
                    const CStudyEvent** latest = nullptr);
