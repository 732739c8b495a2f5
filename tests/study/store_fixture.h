#pragma once
// What the study record's tests share: a temporary folder removed afterwards, typical rows,
// and the SQLite library opened on a store file directly, as a hand altering it would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "study/study_identity.h"
#include "study/study_record.h"

class CTempFolder {
public:
    CTempFolder() {
        char pattern[] = "/tmp/tenvra-study-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
    }
    ~CTempFolder() {
        if (!m_path.empty()) {
            // A test may have made the folder read-only.
            std::system(
                ("chmod -R u+rwx '" + m_path + "' 2>/dev/null; rm -rf '" + m_path + "'").c_str());
        }
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A kept, saved measurement of animal "A7" with every field filled; n varies the values.
inline CStudyMeasurement SampleMeasurement(int n, int device = 2,
                                           std::int64_t utcMs = 1'797'000'000'000) {
    CStudyMeasurement m;
    m.id = NewRecordId();
    m.host = "labpc";
    m.user = "tech";
    m.device = device;
    m.deviceVersion = "NX7B V2.05";
    m.utcMs = utcMs + std::int64_t{n} * 60'000;
    m.utcOffsetMin = 60;
    m.stamp = "261218140307";
    m.animal = "A7";
    m.study = "S-12";
    m.weight = "25 g";
    m.sexAge = "M 8w";
    m.comment = "Größe, \"quoted\"";
    m.sbp = 110 + n % 20;
    m.mbp = 90 + n % 10;
    m.dbp = 75 + n % 7;
    m.rate = 600 + n % 50;
    m.error = 0;
    m.kept = true;
    m.saved = true;
    m.dataFile = "/data/A7-" + std::to_string(n) + ".001";
    m.dataSha256 = std::string(64, 'a');
    m.setId = "set-1";
    m.preliminary = n < 2;
    m.number = n + 1;
    return m;
}

inline CStudyEvent SampleEvent(const std::string& kind, const std::string& target,
                               const std::string& reason = "") {
    CStudyEvent e;
    e.id = NewRecordId();
    e.host = "labpc";
    e.user = "tech";
    e.device = 2;
    e.utcMs = 1'797'000'500'000;
    e.utcOffsetMin = 60;
    e.kind = kind;
    e.study = "S-12";
    e.target = target;
    e.reason = reason;
    return e;
}

// Data file paths as bytes: plain ASCII and UTF-8 (kept as they are), text that looks like
// the escape, and names that are no UTF-8 or hold a control character.
inline std::vector<std::string> PathsAsBytes() {
    return {"/data/A7.001",
            "/data/Gr\xC3\xB6\xC3\x9F" "e/A7.001",
            "/data/back\\slash \\xE9.001",
            "/data/caf\xE9/A7.001",
            "/data/\x80\xFF\xC3/tab\there.001"};
}

// Runs sql on the file with the library itself; "" on success, else its message.
inline std::string RawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db);
    } else {
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = message != nullptr ? message : "failed";
        }
        sqlite3_free(message);
    }
    sqlite3_close_v2(db);
    return error;
}
