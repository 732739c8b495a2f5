#pragma once
// "Save Report...": the study as a PDF, A4 landscape: title, date range, the rules applied
// with their numbers, the group table, each animal's result, the table of animals by day,
// the trend plots, and an appendix of every manual exclusion and every change to the study
// (groups, day marks, rules) with user, time and reason. Written atomically.
#include <string>
#include <vector>

#include "study/study_figures.h"

// value is the value of the by-day table and the trends (SV_SBP ...). 0 on success, else the
// errno of the failed write (EIO when the PDF could not be made).
int WriteStudyReport(const std::string& path, const CStudyData& data, const CStudyDesign& design,
                     const CStudyFigures& figures, int value);

// The appendix's lines, oldest first: time, "user@host", what changed, reason.
struct CReportChange {
    std::string time;
    std::string who;
    std::string change;
    std::string reason;
};
std::vector<CReportChange> StudyChanges(const CStudyData& data);
