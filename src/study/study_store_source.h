#pragma once
// The Study window's source over the study store: a study's measurements as readings with
// their latest manual exclusion, its events as its log, and each change the window makes
// appended as an event with this PC's host, the OS user and the time.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "study/study_data.h"
#include "study/study_record.h"
#include "study/study_store.h"

// The reading and the log entry a store row stands for.
CStudyReading ReadingOf(const CStudyMeasurement& m);
CStudyLogEntry LogEntryOf(const CStudyEvent& e);
// The study's data from rows ReadStudy gave: each measurement's exclusion is its latest
// exclude or include event (by time, then the order read).
CStudyData StudyDataOf(const std::string& study, const CStudyRows& rows);

class CStoreStudySource : public IStudySource {
public:
    // store must outlive the source and be used on this thread only. now gives the time in
    // milliseconds since 1970 UTC (the system clock when empty).
    explicit CStoreStudySource(IStudyStore& store, std::function<std::int64_t()> now = {});

    bool ListStudies(std::vector<std::string>& out, std::string& error) override;
    bool ReadStudy(const std::string& study, CStudyData& out, std::string& error) override;
    bool AppendChange(const std::string& study, const std::string& kind, const std::string& target,
                      const std::string& value, const std::string& reason,
                      std::string& error) override;

    // Who the changes are made by, for tests standing in for another PC.
    void SetIdentity(const std::string& host, const std::string& user) {
        m_host = host;
        m_user = user;
    }

private:
    // The last study read, kept so that reading it again (after each change) reads only the
    // rows added since: a study of thousands of readings is read whole once.
    struct CKept {
        std::string study;
        CStudyReadMark mark;
        CStudyRows rows;
        std::unordered_set<std::string> targets; // the measurements' ids and sets
        std::unordered_set<std::string> events;  // the ids of the events kept
    };
    bool ReadRows(const std::string& study, CStudyRows& out, std::string& error);
    void Keep(CStudyRows& added);

    IStudyStore& m_store;
    CKept m_kept;
    std::function<std::int64_t()> m_now;
    std::string m_host;
    std::string m_user;
};
