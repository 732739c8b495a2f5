/*
 * Keeps the study record in an SQLite file: opens or creates it, appends hashed rows and reads
 * them back. OpenSqliteStore retries OpenOnce, which checks the file, brings the schema of a
 * writable store up to date and loads the origin id before handing out the store. Measurements and
 * events live in two tables but share one numbered chain per origin, so an append looks up the
 * head of both before it inserts. Methods that return both kinds of rows read them in one
 * transaction, and Finish rolls back one that failed.
 */
#include "study/sqlite_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "study/store_schema.h"
#include "study/stored_path.h"
#include "study/study_chain.h"
#include "study/study_identity.h"
#include "study/study_time.h"

namespace {

// ---- the schema, one step per version; a new store is built by running them all --------

const char* const kVersion1[] = {
    "CREATE TABLE store_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE schema_versions (version INTEGER PRIMARY KEY, applied_utc_ms BIGINT NOT NULL)",
    "CREATE TABLE measurements ("
    " id TEXT PRIMARY KEY, origin TEXT NOT NULL, seq BIGINT NOT NULL,"
    " prev_hash TEXT NOT NULL, row_hash TEXT NOT NULL,"
    " host TEXT NOT NULL, os_user TEXT NOT NULL, device INTEGER NOT NULL,"
    " device_version TEXT NOT NULL, utc_ms BIGINT NOT NULL, utc_offset_min INTEGER NOT NULL,"
    " monitor_stamp TEXT NOT NULL, animal TEXT NOT NULL, study TEXT NOT NULL,"
    " weight TEXT NOT NULL, sex_age TEXT NOT NULL, comment TEXT NOT NULL,"
    " sbp INTEGER, mbp INTEGER, dbp INTEGER, pulse_rate INTEGER, error_code INTEGER NOT NULL,"
    " kept INTEGER NOT NULL, saved INTEGER NOT NULL, data_file TEXT NOT NULL,"
    " data_sha256 TEXT NOT NULL, set_id TEXT NOT NULL, preliminary INTEGER NOT NULL,"
    " UNIQUE (origin, seq))",
    "CREATE TABLE events ("
    " id TEXT PRIMARY KEY, origin TEXT NOT NULL, seq BIGINT NOT NULL,"
    " prev_hash TEXT NOT NULL, row_hash TEXT NOT NULL,"
    " host TEXT NOT NULL, os_user TEXT NOT NULL, device INTEGER NOT NULL,"
    " utc_ms BIGINT NOT NULL, utc_offset_min INTEGER NOT NULL, kind TEXT NOT NULL,"
    " study TEXT NOT NULL, target TEXT NOT NULL, value TEXT NOT NULL, reason TEXT NOT NULL,"
    " UNIQUE (origin, seq))",
    "CREATE INDEX measurements_monitor ON measurements (host, device, utc_ms)",
    "CREATE INDEX events_target ON events (target)",
    // Append-only: the store itself refuses to change or remove a row.
    "CREATE TRIGGER measurements_no_update BEFORE UPDATE ON measurements"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER measurements_no_delete BEFORE DELETE ON measurements"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER events_no_update BEFORE UPDATE ON events"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER events_no_delete BEFORE DELETE ON events"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER store_meta_no_update BEFORE UPDATE ON store_meta"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER store_meta_no_delete BEFORE DELETE ON store_meta"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER schema_versions_no_update BEFORE UPDATE ON schema_versions"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
    "CREATE TRIGGER schema_versions_no_delete BEFORE DELETE ON schema_versions"
    " BEGIN SELECT RAISE(ABORT, 'the study record is append-only'); END",
};

// Entry v - 1 holds the statements that lead to version v. STUDY_SCHEMA_VERSION and this list have
// to grow together: raising the number without adding an entry leaves a zeroed step, and RunSteps
// would then record the version without having changed any table.
const CSchemaStep kSteps[STUDY_SCHEMA_VERSION] = {
    {kVersion1, std::size(kVersion1)},
    {kSchemaVersion2, std::size(kSchemaVersion2)},
    {kSchemaVersion3, std::size(kSchemaVersion3)},
    {kSchemaVersion4, std::size(kSchemaVersion4)},
};

std::int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// ---- small wrappers -----------------------------------------------------------------------

class CStmt {
public:
    CStmt() = default;
    CStmt(const CStmt&) = delete;
    CStmt& operator=(const CStmt&) = delete;
    ~CStmt() { sqlite3_finalize(m_stmt); }
    int Prepare(sqlite3* db, const std::string& sql) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    }
    sqlite3_stmt* Get() const { return m_stmt; }
    // sqlite3_reset keeps the bound values, so they are cleared as well; a parameter not bound
    // again would otherwise carry over from the previous run. The reset also ends a SELECT that
    // was left on a row.
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void Bind(int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which lets callers pass
        // temporaries such as the result of StoredPathText.
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    void BindInt(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    // A value the row does not have is NULL.
    void BindValue(int i, int v) {
        if (v == STUDY_NO_VALUE) {
            sqlite3_bind_null(m_stmt, i);
        } else {
            sqlite3_bind_int(m_stmt, i, v);
        }
    }
    int Step() { return sqlite3_step(m_stmt); }
    // The length is asked for after the text, because sqlite3_column_text may convert the value
    // and so change its byte count. NULL comes back as an empty string. Columns count from 0 here,
    // while the parameters in Bind count from 1.
    std::string Text(int i) const {
        const auto* p = sqlite3_column_text(m_stmt, i);
        return p != nullptr ? std::string(reinterpret_cast<const char*>(p),
                                          static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                            : std::string();
    }
    std::int64_t Int64(int i) const { return sqlite3_column_int64(m_stmt, i); }
    int Int(int i) const { return sqlite3_column_int(m_stmt, i); }
    // The counterpart of BindValue. The type is looked at first because sqlite3_column_int gives 0
    // for NULL, which would make an absent reading look like a measured zero.
    int Value(int i) const {
        return sqlite3_column_type(m_stmt, i) == SQLITE_NULL ? STUDY_NO_VALUE
                                                             : sqlite3_column_int(m_stmt, i);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::string StatusText(EStoreStatus status) {
    switch (status) {
    case EStoreStatus::Ok:
        return "";
    case EStoreStatus::Busy:
        return "it is locked by another program";
    case EStoreStatus::Full:
        return "the disk is full";
    case EStoreStatus::ReadOnly:
        return "it cannot be written (read-only)";
    case EStoreStatus::Corrupt:
        return "it is not a database or it is damaged";
    case EStoreStatus::NotAStore:
        return "it is another program's database, not a study record";
    case EStoreStatus::Newer:
        return "it was written by a newer version of Tenvra7BU";
    case EStoreStatus::BadFile:
        return "it is not a regular file";
    case EStoreStatus::IoError:
        return "it cannot be read or written";
    case EStoreStatus::Unreachable:
    case EStoreStatus::Denied:
    case EStoreStatus::Refused:
    case EStoreStatus::Older:
    case EStoreStatus::BadAddress:
        return "it cannot be used"; // a lab server's, never a file's
    }
    return "";
}

CStoreResult Failure(EStoreStatus status, const std::string& path, const std::string& detail) {
    CStoreResult r;
    r.status = status;
    r.message = "The study record " + path + " cannot be used: " + StatusText(status);
    if (!detail.empty()) {
        r.message += " (" + detail + ")";
    }
    r.message += ".";
    return r;
}

EStoreStatus Classify(sqlite3* db, int rc) {
    // Extended result codes keep the basic code in the low byte: 517, SQLITE_BUSY_SNAPSHOT, is
    // 0x205 and masks to 5, SQLITE_BUSY. OpenOnce turns extended codes on, so the switch would
    // miss them without the mask.
    const int primary = rc & 0xFF;
    const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EStoreStatus::Busy;
    case SQLITE_FULL:
        return EStoreStatus::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return EStoreStatus::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return EStoreStatus::Corrupt;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        // A failed read, write or open says little by itself, so the operating system's error
        // decides: a full disk, a size limit or a quota counts as Full, missing permission or a
        // read-only file system as ReadOnly, and the rest as IoError.
        if (system == ENOSPC || system == EFBIG || system == EDQUOT) {
            return EStoreStatus::Full;
        }
        if (system == EROFS || system == EACCES || system == EPERM) {
            return EStoreStatus::ReadOnly;
        }
        return EStoreStatus::IoError;
    default:
        return EStoreStatus::IoError;
    }
}

// ---- the engine ---------------------------------------------------------------------------

class CSqliteStudyStore : public IStudyStore {
public:
    CSqliteStudyStore(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    ~CSqliteStudyStore() override {
        // The cached statements are finalized first, because sqlite3_close_v2 keeps the connection
        // alive until the last of its statements is gone.
        m_statements.clear();
        sqlite3_close_v2(m_db);
    }

    std::string Location() const override { return m_path; }
    std::string Origin() const override { return m_origin; }
    // Names the chain that the appends extend. OpenOnce calls it once the id has been read, before
    // the store is handed out; until then the origin is empty.
    void SetOrigin(std::string origin) { m_origin = std::move(origin); }

    CStoreResult AppendMeasurement(CStudyMeasurement& row, bool& stored) override;
    CStoreResult AppendEvent(CStudyEvent& row, bool& stored) override;
    CStoreResult ReadMonitorRows(const std::string& host, int device, std::int64_t fromUtcMs,
                                 std::int64_t toUtcMs, CStudyRows& out) override;
    CStoreResult ReadStudy(const std::string& study, CStudyRows& out) override;
    CStoreResult ReadStudySince(const std::string& study, CStudyReadMark& mark,
                                CStudyRows& out) override;
    CStoreResult ListStudies(std::vector<std::string>& out) override;
    CStoreResult ReadAll(CStudyRows& out) override;
    CStoreResult WalkChains(const std::function<bool(const CChainRow&)>& visit) override;
    CStoreResult ReadChain(const std::string& origin, std::int64_t afterSeq, int limit,
                           std::vector<CChainItem>& out) override;
    CStoreResult ChainHead(const std::string& origin, CChainLink& head) override;

    sqlite3* Db() const { return m_db; }
    // Has to be called before anything else runs on the connection, because the message and the
    // system error belong to its most recent calls.
    CStoreResult Error(int rc) const {
        return Failure(Classify(m_db, rc), m_path, sqlite3_errmsg(m_db));
    }
    int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    // A statement prepared once and kept (every append runs the same few).
    CStmt* Statement(int key, const std::string& sql, int& rc);
    CStoreResult Head(const std::string& origin, CChainLink& next, int& rc);
    CStoreResult Finish(int rc); // rolls back a transaction that failed
    bool ReadMeasurements(CStmt& s, std::vector<CStudyMeasurement>& out, int& rc);
    bool ReadEvents(CStmt& s, std::vector<CStudyEvent>& out, int& rc);
    bool ReadStudyRows(const std::string& study, CStudyRows& out, int& rc);
    bool LastRow(const char* table, std::int64_t& out, int& rc);

    sqlite3* m_db;
    std::string m_path;
    std::string m_origin;
    std::vector<std::unique_ptr<CStmt>> m_statements;
};

// These are indexes into m_statements. ST_COUNT sizes the vector and has to stay last.
enum EStatementKey {
    ST_BEGIN,
    ST_COMMIT,
    ST_ROLLBACK,
    ST_HEAD_M,
    ST_HEAD_E,
    ST_HAS_M,
    ST_HAS_E,
    ST_INSERT_M,
    ST_INSERT_E,
    ST_COUNT
};

// Prepares the SQL for a key on its first use and hands back the same statement afterwards, reset
// and with no bindings. The sql argument is ignored once the slot is filled, so a key has to go
// with one fixed text. The pointer belongs to the store, and a second call with the same key
// resets the statement an earlier caller may still be stepping. On failure it is null, rc holds
// the reason and the slot stays empty, so the next call tries again.
CStmt* CSqliteStudyStore::Statement(int key, const std::string& sql, int& rc) {
    if (m_statements.empty()) {
        m_statements.resize(ST_COUNT);
    }
    auto& slot = m_statements[static_cast<std::size_t>(key)];
    if (!slot) {
        auto s = std::make_unique<CStmt>();
        rc = s->Prepare(m_db, sql);
        if (rc != SQLITE_OK) {
            return nullptr;
        }
        slot = std::move(s);
    }
    slot->Reset();
    rc = SQLITE_OK;
    return slot.get();
}

// The numbers are positions in kMeasurementColumns, one less than the parameter numbers in
// AppendMeasurement: parameter 18 is sbp and so is column 17. A change to that list has to be
// followed in both places.
void FillMeasurement(const CStmt& s, CStudyMeasurement& m) {
    m.id = s.Text(0);
    m.link.origin = s.Text(1);
    m.link.seq = s.Int64(2);
    m.link.prevHash = s.Text(3);
    m.link.rowHash = s.Text(4);
    m.host = s.Text(5);
    m.user = s.Text(6);
    m.device = s.Int(7);
    m.deviceVersion = s.Text(8);
    m.utcMs = s.Int64(9);
    m.utcOffsetMin = s.Int(10);
    m.stamp = s.Text(11);
    m.animal = s.Text(12);
    m.study = s.Text(13);
    m.weight = s.Text(14);
    m.sexAge = s.Text(15);
    m.comment = s.Text(16);
    m.sbp = s.Value(17);
    m.mbp = s.Value(18);
    m.dbp = s.Value(19);
    m.rate = s.Value(20);
    m.error = s.Int(21);
    m.kept = s.Int(22) != 0;
    m.saved = s.Int(23) != 0;
    // Column 29 tells whether the path text in column 24 was stored in escaped form, so the two
    // have to be read together to get the file name back.
    m.dataFile = PathOfStoredText(s.Text(24), s.Int(29) != 0);
    m.dataSha256 = s.Text(25);
    m.setId = s.Text(26);
    m.preliminary = s.Int(27) != 0;
    m.number = s.Int(28);
}

// Reads by position in kEventColumns. AppendEvent binds the same fields one number higher, so the
// reason is parameter 15 there and column 14 here.
void FillEvent(const CStmt& s, CStudyEvent& e) {
    e.id = s.Text(0);
    e.link.origin = s.Text(1);
    e.link.seq = s.Int64(2);
    e.link.prevHash = s.Text(3);
    e.link.rowHash = s.Text(4);
    e.host = s.Text(5);
    e.user = s.Text(6);
    e.device = s.Int(7);
    e.utcMs = s.Int64(8);
    e.utcOffsetMin = s.Int(9);
    e.kind = s.Text(10);
    e.study = s.Text(11);
    e.target = s.Text(12);
    e.value = s.Text(13);
    e.reason = s.Text(14);
}

// A count of 3 gives "?1, ?2, ?3"; the numbers match the first argument of the Bind calls.
std::string Placeholders(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += (i == 1 ? "?" : ", ?") + std::to_string(i);
    }
    return out;
}

// Turns a result code into the method's return value. OK, DONE and ROW all count as success, so a
// caller may pass on whatever its last call gave. For a failure the error is composed before the
// rollback, which would replace the connection's message.
CStoreResult CSqliteStudyStore::Finish(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) {
        return {};
    }
    CStoreResult r = Error(rc);
    // SQLite rolls back by itself after some errors, and a failed BEGIN opens nothing. Autocommit
    // is on in both cases, and a ROLLBACK would then fail for want of a transaction.
    if (!sqlite3_get_autocommit(m_db)) {
        Exec("ROLLBACK");
    }
    return r;
}

// Works out the number and the previous hash for the next row of a chain, which runs through both
// tables. With a last measurement 7 and a last event 9 the next row gets number 10 and the hash of
// event 9; with a last event 5 it gets 8 and the hash of measurement 7. An origin with no rows
// gets 1 and kChainStart. The outcome is in rc, SQLITE_OK or the error; the returned result is
// empty either way.
CStoreResult CSqliteStudyStore::Head(const std::string& origin, CChainLink& next, int& rc) {
    next.origin = origin;
    next.seq = 1;
    next.prevHash = kChainStart;
    CStmt* m = Statement(ST_HEAD_M,
                         "SELECT seq, row_hash FROM measurements WHERE origin = ?1"
                         " ORDER BY seq DESC LIMIT 1",
                         rc);
    if (m == nullptr) {
        return {};
    }
    m->Bind(1, origin);
    rc = m->Step();
    if (rc == SQLITE_ROW) {
        next.seq = m->Int64(0) + 1;
        next.prevHash = m->Text(1);
    }
    // The values have been copied out by now; the reset ends the read, which is still standing on
    // its row.
    m->Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return {};
    }
    CStmt* e = Statement(ST_HEAD_E,
                         "SELECT seq, row_hash FROM events WHERE origin = ?1"
                         " ORDER BY seq DESC LIMIT 1",
                         rc);
    if (e == nullptr) {
        return {};
    }
    e->Bind(1, origin);
    rc = e->Step();
    if (rc == SQLITE_ROW && e->Int64(0) + 1 > next.seq) {
        next.seq = e->Int64(0) + 1;
        next.prevHash = e->Text(1);
    }
    e->Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return {};
    }
    rc = SQLITE_OK;
    return {};
}

// Adds a measurement to the end of this store's chain, or changes nothing when its id is already
// present, so the same row can be sent twice and is kept once. A present row gives an Ok result
// with stored false. For a new one row.link is filled in before the insert and stays filled when a
// later step fails, so stored is what tells whether the row went into the file.
CStoreResult CSqliteStudyStore::AppendMeasurement(CStudyMeasurement& row, bool& stored) {
    stored = false;
    int rc = SQLITE_OK;
    // IMMEDIATE takes the write lock before the chain is read. No other connection can then append
    // between Head and the insert, where two writers could otherwise work out the same number and
    // previous hash.
    CStmt* begin = Statement(ST_BEGIN, "BEGIN IMMEDIATE", rc);
    if (begin == nullptr || (rc = begin->Step()) != SQLITE_DONE) {
        return Finish(rc);
    }
    CStmt* has = Statement(ST_HAS_M, "SELECT 1 FROM measurements WHERE id = ?1", rc);
    if (has == nullptr) {
        return Finish(rc);
    }
    has->Bind(1, row.id);
    rc = has->Step();
    const bool already = rc == SQLITE_ROW;
    has->Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return Finish(rc);
    }
    if (!already) {
        CChainLink link;
        Head(m_origin, link, rc);
        if (rc != SQLITE_OK) {
            return Finish(rc);
        }
        // The link is in place when the hash is taken. VerifyStudyRecord recomputes the hash from
        // a row read back with its rowHash set, so for the two to match it must not depend on that
        // field.
        row.link = link;
        row.link.rowHash.clear();
        row.link.rowHash = MeasurementHash(row);
        CStmt* s = Statement(ST_INSERT_M,
                             std::string("INSERT INTO measurements (") + kMeasurementColumns +
                                 ") VALUES (" + Placeholders(kMeasurementColumnCount) + ")",
                             rc);
        if (s == nullptr) {
            return Finish(rc);
        }
        s->Bind(1, row.id);
        s->Bind(2, row.link.origin);
        s->Bind(3, row.link.seq);
        s->Bind(4, row.link.prevHash);
        s->Bind(5, row.link.rowHash);
        s->Bind(6, row.host);
        s->Bind(7, row.user);
        s->BindInt(8, row.device);
        s->Bind(9, row.deviceVersion);
        s->Bind(10, row.utcMs);
        s->BindInt(11, row.utcOffsetMin);
        s->Bind(12, row.stamp);
        s->Bind(13, row.animal);
        s->Bind(14, row.study);
        s->Bind(15, row.weight);
        s->Bind(16, row.sexAge);
        s->Bind(17, row.comment);
        s->BindValue(18, row.sbp);
        s->BindValue(19, row.mbp);
        s->BindValue(20, row.dbp);
        s->BindValue(21, row.rate);
        s->BindInt(22, row.error);
        s->BindInt(23, row.kept ? 1 : 0);
        s->BindInt(24, row.saved ? 1 : 0);
        bool escaped = false;
        // StoredPathText is handed escaped to fill in, so the path has to be dealt with before the
        // flag is bound as parameter 30.
        s->Bind(25, StoredPathText(row.dataFile, escaped));
        s->Bind(26, row.dataSha256);
        s->Bind(27, row.setId);
        s->BindInt(28, row.preliminary ? 1 : 0);
        s->BindInt(29, row.number);
        s->BindInt(30, escaped ? 1 : 0);
        rc = s->Step();
        s->Reset();
        if (rc != SQLITE_DONE) {
            return Finish(rc);
        }
    }
    CStmt* commit = Statement(ST_COMMIT, "COMMIT", rc);
    if (commit == nullptr || (rc = commit->Step()) != SQLITE_DONE) {
        return Finish(rc);
    }
    // Set after the commit has succeeded, so true is not given for a row that was rolled back.
    stored = !already;
    return {};
}

// Follows the same steps as AppendMeasurement, on the events table. Events draw their numbers from
// the same chain, so an event appended right after measurement 7 becomes row 8.
CStoreResult CSqliteStudyStore::AppendEvent(CStudyEvent& row, bool& stored) {
    stored = false;
    int rc = SQLITE_OK;
    CStmt* begin = Statement(ST_BEGIN, "BEGIN IMMEDIATE", rc);
    if (begin == nullptr || (rc = begin->Step()) != SQLITE_DONE) {
        return Finish(rc);
    }
    CStmt* has = Statement(ST_HAS_E, "SELECT 1 FROM events WHERE id = ?1", rc);
    if (has == nullptr) {
        return Finish(rc);
    }
    has->Bind(1, row.id);
    rc = has->Step();
    const bool already = rc == SQLITE_ROW;
    has->Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return Finish(rc);
    }
    if (!already) {
        CChainLink link;
        Head(m_origin, link, rc);
        if (rc != SQLITE_OK) {
            return Finish(rc);
        }
        row.link = link;
        row.link.rowHash = EventHash(row);
        CStmt* s = Statement(ST_INSERT_E,
                             std::string("INSERT INTO events (") + kEventColumns + ") VALUES (" +
                                 Placeholders(kEventColumnCount) + ")",
                             rc);
        if (s == nullptr) {
            return Finish(rc);
        }
        s->Bind(1, row.id);
        s->Bind(2, row.link.origin);
        s->Bind(3, row.link.seq);
        s->Bind(4, row.link.prevHash);
        s->Bind(5, row.link.rowHash);
        s->Bind(6, row.host);
        s->Bind(7, row.user);
        s->BindInt(8, row.device);
        s->Bind(9, row.utcMs);
        s->BindInt(10, row.utcOffsetMin);
        s->Bind(11, row.kind);
        s->Bind(12, row.study);
        s->Bind(13, row.target);
        s->Bind(14, row.value);
        s->Bind(15, row.reason);
        rc = s->Step();
        s->Reset();
        if (rc != SQLITE_DONE) {
            return Finish(rc);
        }
    }
    CStmt* commit = Statement(ST_COMMIT, "COMMIT", rc);
    if (commit == nullptr || (rc = commit->Step()) != SQLITE_DONE) {
        return Finish(rc);
    }
    stored = !already;
    return {};
}

// Steps the statement to its end and adds the rows to what out already holds. False means an error
// in rc, with the rows read so far left in out.
bool CSqliteStudyStore::ReadMeasurements(CStmt& s, std::vector<CStudyMeasurement>& out, int& rc) {
    while ((rc = s.Step()) == SQLITE_ROW) {
        CStudyMeasurement m;
        FillMeasurement(s, m);
        out.push_back(std::move(m));
    }
    return rc == SQLITE_DONE;
}

bool CSqliteStudyStore::ReadEvents(CStmt& s, std::vector<CStudyEvent>& out, int& rc) {
    while ((rc = s.Step()) == SQLITE_ROW) {
        CStudyEvent e;
        FillEvent(s, e);
        out.push_back(std::move(e));
    }
    return rc == SQLITE_DONE;
}

// Gives the measurements of one monitor whose time lies from fromUtcMs up to but not including
// toUtcMs, so neighbouring ranges share no measurement.
CStoreResult CSqliteStudyStore::ReadMonitorRows(const std::string& host, int device,
                                                std::int64_t fromUtcMs, std::int64_t toUtcMs,
                                                CStudyRows& out) {
    out = {};
    // One read transaction: the measurements and their events as of one moment.
    int rc = Exec("BEGIN");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    CStmt m;
    rc = m.Prepare(m_db, std::string("SELECT ") + kMeasurementColumns +
                             " FROM measurements WHERE host = ?1 AND device = ?2 AND"
                             " utc_ms >= ?3 AND utc_ms < ?4 ORDER BY utc_ms, origin, seq");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    m.Bind(1, host);
    m.BindInt(2, device);
    m.Bind(3, fromUtcMs);
    m.Bind(4, toUtcMs);
    if (!ReadMeasurements(m, out.measurements, rc)) {
        return Finish(rc);
    }
    CStmt e;
    // Three kinds of events are taken: those aimed at a measurement in the range, those aimed at a
    // set one of them belongs to, and new-set events of the monitor in the range itself. The first
    // two have no time limit of their own, so an exclusion made days later still comes along.
    rc = e.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                             " FROM events WHERE target IN (SELECT id FROM measurements WHERE"
                             " host = ?1 AND device = ?2 AND utc_ms >= ?3 AND utc_ms < ?4)"
                             " OR target IN (SELECT set_id FROM measurements WHERE host = ?1 AND"
                             " device = ?2 AND utc_ms >= ?3 AND utc_ms < ?4)"
                             " OR (kind = ?5 AND host = ?1 AND device = ?2 AND utc_ms >= ?3 AND"
                             " utc_ms < ?4) ORDER BY utc_ms, origin, seq");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    e.Bind(1, host);
    e.BindInt(2, device);
    e.Bind(3, fromUtcMs);
    e.Bind(4, toUtcMs);
    e.Bind(5, std::string(STUDY_EVENT_NEW_SET));
    if (!ReadEvents(e, out.events, rc)) {
        return Finish(rc);
    }
    return Finish(Exec("COMMIT"));
}

// Expects the caller to have begun a transaction and leaves the commit or rollback to it. An event
// is taken when it carries the study itself or when it targets a measurement or set of the study.
bool CSqliteStudyStore::ReadStudyRows(const std::string& study, CStudyRows& out, int& rc) {
    CStmt m;
    rc = m.Prepare(m_db, std::string("SELECT ") + kMeasurementColumns +
                             " FROM measurements WHERE study = ?1 ORDER BY utc_ms, origin, seq");
    if (rc != SQLITE_OK) {
        return false;
    }
    m.Bind(1, study);
    if (!ReadMeasurements(m, out.measurements, rc)) {
        return false;
    }
    CStmt e;
    rc = e.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                             " FROM events WHERE study = ?1"
                             " OR target IN (SELECT id FROM measurements WHERE study = ?1)"
                             " OR target IN (SELECT set_id FROM measurements WHERE study = ?1)"
                             " ORDER BY utc_ms, origin, seq");
    if (rc != SQLITE_OK) {
        return false;
    }
    e.Bind(1, study);
    return ReadEvents(e, out.events, rc);
}

// Rows are only ever appended, so a table's rowids grow in the order rows were committed.
bool CSqliteStudyStore::LastRow(const char* table, std::int64_t& out, int& rc) {
    CStmt s;
    // An empty table gives 0, and as rowids start at 1 here, a later test for rowid > 0 takes all
    // rows. The table name is joined into the SQL because names cannot be bound, so it has to be a
    // fixed one from the code.
    rc = s.Prepare(m_db, std::string("SELECT coalesce(max(rowid), 0) FROM ") + table);
    if (rc != SQLITE_OK) {
        return false;
    }
    rc = s.Step();
    if (rc != SQLITE_ROW) {
        return false;
    }
    out = s.Int64(0);
    rc = SQLITE_OK;
    return true;
}

CStoreResult CSqliteStudyStore::ReadStudy(const std::string& study, CStudyRows& out) {
    out = {};
    int rc = Exec("BEGIN");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    if (!ReadStudyRows(study, out, rc)) {
        return Finish(rc);
    }
    return Finish(Exec("COMMIT"));
}

// Reads what was added since the mark, then moves the mark forward. A fresh mark gives the whole
// study. After that, new measurements are limited to the study but new events are not: the caller
// gets the events of all studies past the mark and has to pick those it needs.
CStoreResult CSqliteStudyStore::ReadStudySince(const std::string& study, CStudyReadMark& mark,
                                               CStudyRows& out) {
    out = {};
    int rc = Exec("BEGIN");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    CStudyReadMark next;
    // Both ends are taken in the same transaction as the rows. With a mark at event 40 and a last
    // event 43, events 41 to 43 are read and the next call starts at 44, so nothing falls between
    // two calls.
    if (!LastRow("measurements", next.measurement, rc) || !LastRow("events", next.event, rc)) {
        return Finish(rc);
    }
    if (mark.Fresh()) {
        if (!ReadStudyRows(study, out, rc)) {
            return Finish(rc);
        }
    } else {
        CStmt m;
        rc = m.Prepare(m_db, std::string("SELECT ") + kMeasurementColumns +
                                 " FROM measurements WHERE study = ?1 AND rowid > ?2 AND"
                                 " rowid <= ?3 ORDER BY utc_ms, origin, seq");
        if (rc != SQLITE_OK) {
            return Finish(rc);
        }
        m.Bind(1, study);
        m.Bind(2, mark.measurement);
        m.Bind(3, next.measurement);
        if (!ReadMeasurements(m, out.measurements, rc)) {
            return Finish(rc);
        }
        CStmt e;
        rc = e.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                                 " FROM events WHERE rowid > ?1 AND rowid <= ?2"
                                 " ORDER BY utc_ms, origin, seq");
        if (rc != SQLITE_OK) {
            return Finish(rc);
        }
        e.Bind(1, mark.event);
        e.Bind(2, next.event);
        if (!ReadEvents(e, out.events, rc)) {
            return Finish(rc);
        }
        // Events written before the rows they target (rows copied in from another store).
        CStmt on;
        // mark.event is the upper limit here, which keeps these apart from the new events read
        // above. Say event 38 was there before the mark stood at 40, and the measurement it
        // targets arrives now: the query above starts at 41 and would miss it.
        rc = on.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                                  " FROM events WHERE rowid <= ?1 AND target = ?2");
        if (rc != SQLITE_OK) {
            return Finish(rc);
        }
        std::vector<std::string> targets;
        for (const CStudyMeasurement& row : out.measurements) {
            targets.push_back(row.id);
            targets.push_back(row.setId);
        }
        // Measurements of one set share its id. With the repeats left in, the set's events would
        // be read again for each of them.
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        std::vector<CStudyEvent> earlier;
        for (const std::string& target : targets) {
            on.Reset();
            on.Bind(1, mark.event);
            on.Bind(2, target);
            if (!ReadEvents(on, earlier, rc)) {
                return Finish(rc);
            }
        }
        // The rows were collected target by target, so they are put into the order the SQL above
        // uses: time, origin, number. The merge below needs both parts sorted that way.
        std::sort(earlier.begin(), earlier.end(), [](const CStudyEvent& x, const CStudyEvent& y) {
            return std::tie(x.utcMs, x.link.origin, x.link.seq) <
                   std::tie(y.utcMs, y.link.origin, y.link.seq);
        });
        earlier.erase(std::unique(earlier.begin(), earlier.end(),
                                  [](const CStudyEvent& x, const CStudyEvent& y) {
                                      return x.id == y.id;
                                  }),
                      earlier.end());
        // The place where the two sorted parts meet is kept as a count, because the insert can
        // move the vector's storage and make iterators invalid.
        const std::size_t added = out.events.size();
        out.events.insert(out.events.end(), std::make_move_iterator(earlier.begin()),
                          std::make_move_iterator(earlier.end()));
        std::inplace_merge(out.events.begin(), out.events.begin() + static_cast<long>(added),
                           out.events.end(), [](const CStudyEvent& x, const CStudyEvent& y) {
                               return std::tie(x.utcMs, x.link.origin, x.link.seq) <
                                      std::tie(y.utcMs, y.link.origin, y.link.seq);
                           });
    }
    rc = Exec("COMMIT");
    if (rc == SQLITE_OK) {
        // The mark moves after a successful commit; a failed call leaves it as it was and can be
        // repeated from the same place.
        mark = next;
    }
    return Finish(rc);
}

// A single SELECT sees one state of the file without an explicit transaction, so there is nothing
// to roll back and Error is used in place of Finish.
CStoreResult CSqliteStudyStore::ListStudies(std::vector<std::string>& out) {
    out.clear();
    CStmt s;
    int rc = s.Prepare(m_db, "SELECT DISTINCT study FROM measurements ORDER BY study");
    if (rc != SQLITE_OK) {
        return Error(rc);
    }
    while ((rc = s.Step()) == SQLITE_ROW) {
        out.push_back(s.Text(0));
    }
    return rc == SQLITE_DONE ? CStoreResult{} : Error(rc);
}

CStoreResult CSqliteStudyStore::ReadAll(CStudyRows& out) {
    out = {};
    int rc = Exec("BEGIN");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    CStmt m;
    rc = m.Prepare(m_db, std::string("SELECT ") + kMeasurementColumns +
                             " FROM measurements ORDER BY utc_ms, origin, seq");
    if (rc != SQLITE_OK || !ReadMeasurements(m, out.measurements, rc)) {
        return Finish(rc);
    }
    CStmt e;
    rc = e.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                             " FROM events ORDER BY utc_ms, origin, seq");
    if (rc != SQLITE_OK || !ReadEvents(e, out.events, rc)) {
        return Finish(rc);
    }
    return Finish(Exec("COMMIT"));
}

// Steps back from what Head says about the next row: next number 10 gives head number 9 and the
// hash of row 9. A chain without rows gives number 0 and kChainStart as its hash.
CStoreResult CSqliteStudyStore::ChainHead(const std::string& origin, CChainLink& head) {
    int rc = SQLITE_OK;
    CChainLink next;
    Head(origin, next, rc);
    if (rc != SQLITE_OK) {
        return Error(rc);
    }
    head = next;
    head.seq = next.seq - 1;
    head.rowHash = next.prevHash;
    return {};
}

// Gives up to limit rows of one chain with numbers above afterSeq, merging the two tables. With
// afterSeq 4, limit 3, measurements 5, 7 and 8 and events 6 and 9, the result is 5, 6, 7. The same
// limit in both queries is enough, since the result cannot take more than that from one table.
CStoreResult CSqliteStudyStore::ReadChain(const std::string& origin, std::int64_t afterSeq,
                                          int limit, std::vector<CChainItem>& out) {
    out.clear();
    int rc = Exec("BEGIN");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    CStmt m;
    CStmt e;
    rc = m.Prepare(m_db, std::string("SELECT ") + kMeasurementColumns +
                             " FROM measurements WHERE origin = ?1 AND seq > ?2"
                             " ORDER BY seq LIMIT ?3");
    if (rc == SQLITE_OK) {
        rc = e.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                                 " FROM events WHERE origin = ?1 AND seq > ?2"
                                 " ORDER BY seq LIMIT ?3");
    }
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    for (CStmt* s : {&m, &e}) {
        s->Bind(1, origin);
        s->Bind(2, afterSeq);
        s->BindInt(3, limit);
    }
    int mrc = m.Step();
    int erc = e.Step();
    while ((mrc == SQLITE_ROW || erc == SQLITE_ROW) && static_cast<int>(out.size()) < limit) {
        const bool takeM = erc != SQLITE_ROW || (mrc == SQLITE_ROW && m.Int64(2) < e.Int64(2));
        CChainItem item;
        item.isEvent = !takeM;
        if (takeM) {
            FillMeasurement(m, item.measurement);
            mrc = m.Step();
        } else {
            FillEvent(e, item.event);
            erc = e.Step();
        }
        out.push_back(std::move(item));
    }
    // ROW is a normal end here, because the loop stops at limit with rows still waiting. Anything
    // but ROW or DONE is an error, and out is emptied so that the caller does not take part of a
    // chain for the whole.
    if ((mrc != SQLITE_ROW && mrc != SQLITE_DONE) || (erc != SQLITE_ROW && erc != SQLITE_DONE)) {
        out.clear();
        return Finish(mrc != SQLITE_ROW && mrc != SQLITE_DONE ? mrc : erc);
    }
    return Finish(Exec("COMMIT"));
}

// Passes the rows of all chains to visit, ordered by origin and then by number, as
// VerifyStudyRecord needs them. The row points into two local buffers that are overwritten as the
// walk goes on, so visit has to copy what it wants to keep. The read transaction stays open while
// visit runs. When visit returns false the walk ends early, and that counts as success.
CStoreResult CSqliteStudyStore::WalkChains(const std::function<bool(const CChainRow&)>& visit) {
    int rc = Exec("BEGIN");
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    CStmt m;
    CStmt e;
    rc = m.Prepare(m_db, std::string("SELECT ") + kMeasurementColumns +
                             " FROM measurements ORDER BY origin, seq");
    if (rc == SQLITE_OK) {
        rc = e.Prepare(m_db, std::string("SELECT ") + kEventColumns +
                                 " FROM events ORDER BY origin, seq");
    }
    if (rc != SQLITE_OK) {
        return Finish(rc);
    }
    CStudyMeasurement mRow;
    CStudyEvent eRow;
    int mrc = m.Step();
    int erc = e.Step();
    while (mrc == SQLITE_ROW || erc == SQLITE_ROW) {
        bool takeM = mrc == SQLITE_ROW;
        if (mrc == SQLITE_ROW && erc == SQLITE_ROW) {
            const std::string mo = m.Text(1);
            const std::string eo = e.Text(1);
            // The merge works because this comparison orders origins as the SQL does: std::string
            // and SQLite's default collation both compare byte by byte. On equal numbers the
            // measurement goes first, and VerifyStudyRecord then reports the event after it as a
            // number that comes twice.
            takeM = mo < eo || (mo == eo && m.Int64(2) <= e.Int64(2));
        }
        CChainRow row;
        if (takeM) {
            FillMeasurement(m, mRow);
            row.measurement = &mRow;
        } else {
            FillEvent(e, eRow);
            row.event = &eRow;
        }
        if (!visit(row)) {
            return Finish(Exec("COMMIT"));
        }
        if (takeM) {
            mrc = m.Step();
        } else {
            erc = e.Step();
        }
    }
    if (mrc != SQLITE_DONE) {
        return Finish(mrc);
    }
    if (erc != SQLITE_DONE) {
        return Finish(erc);
    }
    return Finish(Exec("COMMIT"));
}

// ---- opening ------------------------------------------------------------------------------

bool HasTable(sqlite3* db, const char* name, int& rc) {
    CStmt s;
    rc = s.Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (rc != SQLITE_OK) {
        return false;
    }
    s.Bind(1, std::string(name));
    rc = s.Step();
    const bool found = rc == SQLITE_ROW;
    // Found and not found both leave rc at SQLITE_OK, so the caller can tell a missing table from
    // a failed query.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    return found;
}

// Counts tables, indexes and triggers alike. 0 stands for a new or still empty file, which
// OpenOnce may fill; an error gives 0 as well, so rc has to be checked before the number is used.
int CountObjects(sqlite3* db, int& rc) {
    CStmt s;
    rc = s.Prepare(db, "SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK) {
        return 0;
    }
    rc = s.Step();
    const int n = rc == SQLITE_ROW ? s.Int(0) : 0;
    if (rc == SQLITE_ROW) {
        rc = SQLITE_OK;
    }
    return n;
}

std::string MetaValue(sqlite3* db, const char* name, int& rc) {
    CStmt s;
    rc = s.Prepare(db, "SELECT value FROM store_meta WHERE name = ?1");
    if (rc != SQLITE_OK) {
        return {};
    }
    s.Bind(1, std::string(name));
    rc = s.Step();
    std::string value = rc == SQLITE_ROW ? s.Text(0) : std::string();
    // A name that is not there gives an empty string with rc at SQLITE_OK.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    return value;
}

int SchemaVersion(sqlite3* db, int& rc) {
    CStmt s;
    rc = s.Prepare(db, "SELECT max(version) FROM schema_versions");
    if (rc != SQLITE_OK) {
        return 0;
    }
    rc = s.Step();
    // max over no rows is NULL, which reads as 0, so 0 means that no version is recorded.
    const int v = rc == SQLITE_ROW ? s.Int(0) : 0;
    if (rc == SQLITE_ROW) {
        rc = SQLITE_OK;
    }
    return v;
}

// Runs the schema steps after version from up to version to, inside the caller's transaction.
int RunSteps(sqlite3* db, int from, int to) {
    for (int v = from + 1; v <= to; ++v) {
        // From 2 to 4 this runs entries 2 and 3 of kSteps, for versions 3 and 4. An error returns
        // at once and leaves the steps already done to the caller's rollback.
        const CSchemaStep& step = kSteps[v - 1];
        for (std::size_t i = 0; i < step.count; ++i) {
            const int rc = sqlite3_exec(db, step.statements[i], nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                return rc;
            }
        }
        CStmt s;
        // Prepared after the step's own statements, because step 1 is what creates
        // schema_versions.
        int rc = s.Prepare(db, "INSERT INTO schema_versions (version, applied_utc_ms)"
                               " VALUES (?1, ?2)");
        if (rc != SQLITE_OK) {
            return rc;
        }
        s.BindInt(1, v);
        s.Bind(2, NowMs());
        if ((rc = s.Step()) != SQLITE_DONE) {
            return rc;
        }
    }
    return SQLITE_OK;
}

// The name is the primary key and the triggers refuse updates, so an entry is written once and
// stays.
int InsertMeta(sqlite3* db, const char* name, const std::string& value) {
    CStmt s;
    int rc = s.Prepare(db, "INSERT INTO store_meta (name, value) VALUES (?1, ?2)");
    if (rc != SQLITE_OK) {
        return rc;
    }
    s.Bind(1, std::string(name));
    s.Bind(2, value);
    rc = s.Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool CheckFile(const std::string& path, bool mayBeMissing, CStoreResult& result) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        // Absence is accepted where the file may be made later: the record itself when creating is
        // allowed, and the -wal and -shm files, which SQLite makes as needed.
        if (errno == ENOENT && mayBeMissing) {
            return true;
        }
        result = Failure(errno == ENOENT ? EStoreStatus::IoError : EStoreStatus::ReadOnly, path,
                         std::strerror(errno));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        result = Failure(EStoreStatus::BadFile, path,
                         "it is a symbolic link; name the file it points to instead");
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        result = Failure(EStoreStatus::BadFile, path,
                         S_ISFIFO(info.st_mode)  ? "it is a FIFO"
                         : S_ISDIR(info.st_mode) ? "it is a folder"
                                                 : "it is a device or socket");
        return false;
    }
    return true;
}

} // namespace

namespace {

// One attempt at opening, from the file checks to the loaded origin. On failure it returns null
// with the reason in result. The store object is made right after the open call and before its
// code is looked at, so its destructor closes the connection on the returns that follow.
std::unique_ptr<IStudyStore> OpenOnce(const std::string& path, CStoreResult& result,
                                      const CSqliteOpenOptions& options) {
    result = {};
    const bool mayCreate = options.create && !options.readOnly;
    if (!CheckFile(path, mayCreate, result) || !CheckFile(path + "-wal", true, result) ||
        !CheckFile(path + "-shm", true, result)) {
        return nullptr;
    }
    if (mayCreate) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code ignored;
        // The mode is narrowed to the owner for a folder made here; one that already exists keeps
        // its own. A folder that could not be made shows up as a failed open below.
        if (!folder.empty() && !std::filesystem::exists(folder, ignored)) {
            std::filesystem::create_directories(folder, ignored);
            chmod(folder.c_str(), 0700);
        }
    }
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_NOFOLLOW;
    flags |= options.readOnly ? SQLITE_OPEN_READONLY
                              : SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    auto store = std::make_unique<CSqliteStudyStore>(raw, path);
    if (rc != SQLITE_OK) {
        result = store->Error(rc);
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, options.busyTimeoutMs);

    // Looked at before anything is written: another program's database is left as it is.
    const int objects = CountObjects(raw, rc);
    if (rc != SQLITE_OK) {
        result = store->Error(rc);
        return nullptr;
    }
    // The order of the tests matters: MetaValue is asked once store_meta is known to exist. In a
    // database without that table its query would fail, and the file would be reported as
    // unreadable and not as another program's.
    const bool isStore = objects > 0 && HasTable(raw, "store_meta", rc) && rc == SQLITE_OK &&
                         MetaValue(raw, "application", rc) == STUDY_APPLICATION;
    if (rc != SQLITE_OK) {
        result = store->Error(rc);
        return nullptr;
    }
    if (objects > 0 && !isStore) {
        result = Failure(EStoreStatus::NotAStore, path, "");
        return nullptr;
    }
    if (isStore) {
        const int version = SchemaVersion(raw, rc);
        if (rc != SQLITE_OK) {
            result = store->Error(rc);
            return nullptr;
        }
        // Tested ahead of the journal mode and the schema steps below, which must not touch a
        // store whose layout this program does not know.
        if (version > STUDY_SCHEMA_VERSION) {
            result = Failure(EStoreStatus::Newer, path,
                             "schema version " + std::to_string(version) + "; this program knows " +
                                 std::to_string(STUDY_SCHEMA_VERSION) + " and earlier");
            return nullptr;
        }
    }
    if (objects == 0 && options.readOnly) {
        result = Failure(EStoreStatus::NotAStore, path, "it holds no study record yet");
        return nullptr;
    }
    if (!options.readOnly) {
        // Persistent in the file; a reader must not be the first to set it.
        CStmt wal;
        rc = wal.Prepare(raw, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK) {
            rc = wal.Step();
        }
        if (rc != SQLITE_ROW) {
            result = store->Error(rc);
            return nullptr;
        }
        const std::string mode = wal.Text(0);
        wal.Reset();
        if (mode != "wal") {
            result = Failure(EStoreStatus::IoError, path, "its file system does not allow WAL");
            return nullptr;
        }
        // In WAL mode this makes SQLite sync the log at each commit, so a committed row is meant
        // to outlast a power cut. The setting belongs to the connection and is not kept in the
        // file, so it is made at each writable open.
        if ((rc = store->Exec("PRAGMA synchronous=FULL")) != SQLITE_OK) {
            result = store->Error(rc);
            return nullptr;
        }
        // Made or brought up to date under the write lock, looked at again inside it: two
        // copies starting at once do it once.
        if ((rc = store->Exec("BEGIN IMMEDIATE")) != SQLITE_OK) {
            result = store->Error(rc);
            return nullptr;
        }
        // The earlier count was taken without the lock. Another copy may have built the store
        // since, and this one then finds tables, reads the version and skips the creation.
        const bool fresh = CountObjects(raw, rc) == 0;
        int version = 0;
        if (rc == SQLITE_OK && !fresh) {
            version = SchemaVersion(raw, rc);
        }
        if (rc == SQLITE_OK && fresh) {
            // A createVersion of 0 becomes 1, and one above STUDY_SCHEMA_VERSION is lowered to it.
            // A store made at a lower version is brought up to date at its next writable open.
            const int target = std::clamp(options.createVersion, 1, STUDY_SCHEMA_VERSION);
            rc = RunSteps(raw, 0, target);
            if (rc == SQLITE_OK) {
                rc = InsertMeta(raw, "application", STUDY_APPLICATION);
            }
            if (rc == SQLITE_OK) {
                rc = InsertMeta(raw, "origin", NewRecordId());
            }
            if (rc == SQLITE_OK) {
                rc = InsertMeta(raw, "created",
                                IsoDateTime(NowMs(), UtcOffsetMinutes(NowMs() / 1000)));
            }
            if (rc == SQLITE_OK) {
                rc = InsertMeta(raw, "created_by", "Tenvra7BU on " + HostName());
            }
        } else if (rc == SQLITE_OK && version < STUDY_SCHEMA_VERSION && version >= 1) {
            // An older store: every missing step in this one transaction.
            rc = RunSteps(raw, version, STUDY_SCHEMA_VERSION);
        } else if (rc == SQLITE_OK && version > STUDY_SCHEMA_VERSION) {
            store->Exec("ROLLBACK");
            result = Failure(EStoreStatus::Newer, path,
                             "schema version " + std::to_string(version) + "; this program knows " +
                                 std::to_string(STUDY_SCHEMA_VERSION) + " and earlier");
            return nullptr;
        } else if (rc == SQLITE_OK && version < 1) {
            store->Exec("ROLLBACK");
            result = Failure(EStoreStatus::Corrupt, path, "it records no schema version");
            return nullptr;
        }
        if (rc == SQLITE_OK) {
            rc = store->Exec("COMMIT");
        }
        if (rc != SQLITE_OK) {
            // Taken before the ROLLBACK, which would replace the error message. The rollback
            // undoes schema steps and meta rows together, so no half-made schema is left behind.
            result = store->Error(rc);
            store->Exec("ROLLBACK");
            return nullptr;
        }
    }
    // Done for readers and writers alike, after the commit, so a store made a moment ago goes
    // through the same check as an old one.
    std::string origin = MetaValue(raw, "origin", rc);
    if (rc != SQLITE_OK || origin.empty()) {
        result = rc != SQLITE_OK ? store->Error(rc)
                                 : Failure(EStoreStatus::Corrupt, path, "it has no origin id");
        return nullptr;
    }
    store->SetOrigin(std::move(origin));
    return store;
}

} // namespace

std::unique_ptr<IStudyStore> OpenSqliteStore(const std::string& path, CStoreResult& result,
                                             const CSqliteOpenOptions& options) {
    // Copies starting at once meet while one of them makes the file or turns on WAL, where
    // the library answers "busy" without waiting: tried again for the busy timeout.
    const std::int64_t until = NowMs() + options.busyTimeoutMs;
    for (;;) {
        auto store = OpenOnce(path, result, options);
        // Busy is the one failure that is tried again; others return at once with result set.
        // Because the clock is read after the attempt, a timeout of 0 still gives one attempt.
        if (store || result.status != EStoreStatus::Busy || NowMs() >= until) {
            return store;
        }
        const timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
}

// Reads the schema version without bringing the store up to date. 0 covers several cases: the file
// cannot be opened, has no schema_versions table, records no version, or a query failed.
int SqliteStoreVersion(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        // A failed open can still hand back a connection that has to be closed, and closing null
        // does nothing.
        sqlite3_close_v2(db);
        return 0;
    }
    int rc = SQLITE_OK;
    const int version = HasTable(db, "schema_versions", rc) ? SchemaVersion(db, rc) : 0;
    sqlite3_close_v2(db);
    return rc == SQLITE_OK ? version : 0;
}
