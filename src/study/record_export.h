#pragma once
// The study record as one tidy CSV table: one row per measurement with every field and
// flag, its latest exclusion state with the reason, who set it and when; ISO 8601 dates and
// times with the full year, UTF-8, RFC 4180.
#include <string>

#include "study/study_store.h"

// The header row and one row per measurement, in the order taken.
std::string StudyRecordCsv(const CStudyRows& rows);
