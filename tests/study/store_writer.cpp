// The processes the study record's tests run beside themselves, as other copies of the
// program are:
//   tenvra-store-writer --lock STORE          holds the store's write lock; prints "locked"
//                                             and lets go when its standard input ends
//   tenvra-store-writer --write STORE DEVICE COUNT [PAUSE_US]
//                                             writes COUNT measurements of monitor DEVICE
//                                             through the recorder (outbox beside the store),
//                                             printing "stored ID" once it is committed,
//                                             "waiting ID" once it waits in the outbox
//                                             (TENVRA_STORE_BUSY_MS: the busy timeout)
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "study/study_identity.h"
#include "study/study_paths.h"
#include "study/study_recorder.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "--lock" && argc == 3) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot lock: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }
    if (mode == "--write" && (argc == 5 || argc == 6)) {
        const std::string store = argv[2];
        const int device = std::atoi(argv[3]);
        const int count = std::atoi(argv[4]);
        const long pauseUs = argc == 6 ? std::atol(argv[5]) : 0;
        const char* busy = std::getenv("TENVRA_STORE_BUSY_MS");
        CStudyRecorder recorder(store, StudyOutboxPath(store),
                                busy != nullptr ? std::atoi(busy) : 10000);
        CRecordOutcome o = recorder.Start();
        if (!o.problem.empty()) {
            std::fprintf(stderr, "%s\n", o.problem.c_str());
        }
        const std::string set = NewRecordId();
        for (int n = 0; n < count; ++n) {
            CStudyMeasurement m;
            m.id = NewRecordId();
            m.host = HostName();
            m.user = OsUserName();
            m.device = device;
            m.deviceVersion = "NX7B sim";
            m.utcMs = StudyNowMs();
            m.stamp = "261218140307";
            m.animal = "M" + std::to_string(device);
            m.study = "copies";
            m.sbp = 100 + n % 30;
            m.mbp = 80 + n % 20;
            m.dbp = 60 + n % 10;
            m.rate = 550 + n % 60;
            m.kept = true;
            m.setId = set;
            o = recorder.RecordMeasurement(m);
            // Committed, or waiting in the outbox on disk.
            std::printf("%s %s\n", o.waiting == 0 ? "stored" : "waiting", m.id.c_str());
            std::fflush(stdout);
            if (pauseUs > 0) {
                const timespec pause{0, pauseUs * 1000};
                nanosleep(&pause, nullptr);
            }
        }
        return 0;
    }
    std::fprintf(stderr, "usage: tenvra-store-writer --lock STORE | --write STORE DEVICE "
                         "COUNT [PAUSE_US]\n");
    return 2;
}
