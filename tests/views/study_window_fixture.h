#pragma once
// A study in a real store file for the Study window's tests and pictures: readings of a few
// animals over days from two PCs, each animal's day eight readings around a known mean.
#include <cstdint>
#include <string>
#include <vector>

#include "study/sqlite_store.h"
#include "study/study_identity.h"
#include "study/study_record.h"

// 2026-12-01 00:00 UTC.
constexpr std::int64_t STUDY_FIRST_MS = 1796083200000;

// Eight readings around mean: mean -3 .. +3, SD 2.
inline std::vector<int> EightAround(int mean) {
    return {mean - 3, mean - 2, mean - 1, mean, mean, mean + 1, mean + 2, mean + 3};
}

// A kept reading of the study taken on day (0 = the first) at 08:00 local time (UTC+1) and
// k minutes.
inline CStudyMeasurement StudyReading(const std::string& study, const std::string& host,
                                      const std::string& animal, int day, int sbp, int k) {
    CStudyMeasurement m;
    m.id = NewRecordId();
    m.host = host;
    m.user = "tech";
    m.device = host == "pc-a" ? 2 : 5;
    m.deviceVersion = "NX7B V2.05";
    m.utcMs = STUDY_FIRST_MS + day * 86'400'000LL + 7 * 3'600'000LL + k * 60'000LL;
    m.utcOffsetMin = 60;
    m.stamp = "261201080000";
    m.animal = animal;
    m.study = study;
    m.sbp = sbp;
    m.mbp = sbp - 20;
    m.dbp = sbp - 30;
    m.rate = 600 + k % 7;
    m.kept = true;
    m.setId = animal + "-" + std::to_string(day);
    return m;
}

// Appends a day's eight readings around mean; false when the store refused one.
inline bool AppendDay(IStudyStore& store, const std::string& study, const std::string& host,
                      const std::string& animal, int day, int mean,
                      std::vector<std::string>* ids = nullptr) {
    int k = 0;
    for (int sbp : EightAround(mean)) {
        CStudyMeasurement m = StudyReading(study, host, animal, day, sbp, k++);
        bool stored = false;
        if (!store.AppendMeasurement(m, stored).Ok()) {
            return false;
        }
        if (ids != nullptr) {
            ids->push_back(m.id);
        }
    }
    return true;
}
