#pragma once
// "Export...": two CSV files a statistics package reads as they are (RFC 4180, UTF-8, ISO
// 8601 dates): one row per reading with every flag and the rules that rejected it, and one
// row per animal and day with its counts, means and SDs.
#include <string>

#include "study/study_data.h"
#include "study/study_figures.h"

// Study days are numbered from 1, the study's first calendar day with a reading.
int StudyDayNumber(const CStudyFigures& figures, int day);

// figures must be ComputeStudyFigures(data.readings, design).
std::string StudyReadingsCsv(const CStudyData& data, const CStudyFigures& figures);
std::string StudyDaysCsv(const CStudyData& data, const CStudyFigures& figures);
