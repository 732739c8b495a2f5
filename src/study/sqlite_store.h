#pragma once
// The study record's SQLite engine: one file per user and PC, in WAL mode with full
// synchronous commits and a busy timeout, so several copies of the program (one per
// monitor) write it at once and a power cut loses no committed row.
//
// Through the SQLite library itself rather than Qt SQL: the writer thread and the tests run
// under the thread sanitizer on std types (Qt SQL's connections are bound to the thread that
// made them and use Qt's uninstrumented locks), and the library's own result codes tell a
// full disk from a read-only file, a lock held elsewhere and a damaged file, which the
// program must tell apart.
#include <memory>
#include <string>

#include "study/study_store.h"

// The schema version this program writes. An older store is brought up to it in one
// transaction; a newer one is refused.
constexpr int STUDY_SCHEMA_VERSION = 4;
// What the store's meta table says the file is.
constexpr const char* STUDY_APPLICATION = "tenvra7bu-study";

struct CSqliteOpenOptions {
    int busyTimeoutMs = 2000;
    bool create = true;    // make the file (and its folder) when missing
    bool readOnly = false; // for the tools: never write, never create
    // Tests only: build a new store at this older schema version instead of the current.
    int createVersion = STUDY_SCHEMA_VERSION;
};

// Opens the store at path. On failure returns null and says why in result: a symbolic link,
// a FIFO or another file that is not a regular file is refused before it is opened; a file
// that is not a database (or a damaged one) is Corrupt; another program's database is
// NotAStore; a newer schema is Newer. Nothing is ever written to a file that is not a store.
std::unique_ptr<IStudyStore> OpenSqliteStore(const std::string& path, CStoreResult& result,
                                             const CSqliteOpenOptions& options = {});

// The schema version a store at path records, 0 when it has none or cannot be read (tests).
int SqliteStoreVersion(const std::string& path);
