/*
 * Keeps the study record in a PostgreSQL database through libpq: it makes and upgrades the schema,
 * opens a store, and writes and reads rows that form one hash chain per origin. ConnectStore
 * yields a connected CPgStudyStore; OpenPgStore hands it out after checking what the database
 * holds, while InitPgStore uses it to build the schema and grant rights. Statements go through
 * Exec or Run and come back as a CResult, whose failure Classify turns into a store status.
 * Writers lock their origin's chain for the transaction. One thread uses a store; Cancel has its
 * own lock so that another thread can interrupt it.
 */
#include "study/pg_store.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <map>
#include <poll.h>
#include <time.h>

#include "study/sqlite_store.h"
#include "study/store_address.h"
#include "study/store_schema.h"
#include "study/stored_path.h"
#include "study/study_chain.h"
#include "study/study_identity.h"
#include "study/study_time.h"

namespace {

// ---- the schema, one step per version, as the SQLite store's ------------------------------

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
    // Append-only, whoever asks: the table owner included.
    "CREATE FUNCTION refuse_change() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " RAISE EXCEPTION 'the study record is append-only' USING ERRCODE = 'P0001'; END $$",
    "CREATE TRIGGER measurements_no_change BEFORE UPDATE OR DELETE ON measurements"
    " FOR EACH ROW EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER measurements_no_truncate BEFORE TRUNCATE ON measurements"
    " FOR EACH STATEMENT EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER events_no_change BEFORE UPDATE OR DELETE ON events"
    " FOR EACH ROW EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER events_no_truncate BEFORE TRUNCATE ON events"
    " FOR EACH STATEMENT EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER store_meta_no_change BEFORE UPDATE OR DELETE ON store_meta"
    " FOR EACH ROW EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER store_meta_no_truncate BEFORE TRUNCATE ON store_meta"
    " FOR EACH STATEMENT EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER schema_versions_no_change BEFORE UPDATE OR DELETE ON schema_versions"
    " FOR EACH ROW EXECUTE FUNCTION refuse_change()",
    "CREATE TRIGGER schema_versions_no_truncate BEFORE TRUNCATE ON schema_versions"
    " FOR EACH STATEMENT EXECUTE FUNCTION refuse_change()",
    // A row must continue its origin's chain: the first with the chain start, every other
    // with the hash of the row the server holds just before it.
    "CREATE FUNCTION chain_continues() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF NEW.seq = 1 THEN"
    "  IF NEW.prev_hash <> repeat('0', 64) THEN"
    "   RAISE EXCEPTION 'row % does not start its chain', NEW.id USING ERRCODE = 'P0002';"
    "  END IF;"
    " ELSIF NOT EXISTS (SELECT 1 FROM measurements WHERE origin = NEW.origin"
    "   AND seq = NEW.seq - 1 AND row_hash = NEW.prev_hash)"
    "  AND NOT EXISTS (SELECT 1 FROM events WHERE origin = NEW.origin"
    "   AND seq = NEW.seq - 1 AND row_hash = NEW.prev_hash) THEN"
    "  RAISE EXCEPTION 'row % does not continue its chain', NEW.id USING ERRCODE = 'P0002';"
    " END IF;"
    " RETURN NEW; END $$",
    "CREATE TRIGGER measurements_chain BEFORE INSERT ON measurements"
    " FOR EACH ROW EXECUTE FUNCTION chain_continues()",
    "CREATE TRIGGER events_chain BEFORE INSERT ON events"
    " FOR EACH ROW EXECUTE FUNCTION chain_continues()",
    // What each PC last said of its own store, so readers know what is still on its way.
    "CREATE TABLE store_origins (origin TEXT PRIMARY KEY, host TEXT NOT NULL,"
    " local_head BIGINT NOT NULL, reported_utc_ms BIGINT NOT NULL)",
};

// Entry v - 1 holds the statements that lead from version v - 1 to version v, and InitPgStore
// finds them by that index. The order must therefore stay as it is, and raising
// STUDY_SCHEMA_VERSION needs a new entry at the end.
const CSchemaStep kSteps[STUDY_SCHEMA_VERSION] = {
    {kVersion1, std::size(kVersion1)},
    {kSchemaVersion2, std::size(kSchemaVersion2)},
    {kSchemaVersion3, std::size(kSchemaVersion3)},
    {kSchemaVersion4, std::size(kSchemaVersion4)},
};

// Wall-clock time in milliseconds since 1970, for stamps that are stored and compared between PCs.
// It can jump when the clock is set, so Connect measures its time limit with CLOCK_MONOTONIC
// instead.
std::int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// A count of 3 gives "$1, $2, $3", and 0 gives an empty text. The count must equal the number of
// values bound, or the server refuses the statement.
std::string Placeholders(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += (i == 1 ? "$" : ", $") + std::to_string(i);
    }
    return out;
}

// libpq's message on one line: it comes in several, indented, with a line end at the end.
std::string Trimmed(const char* text) {
    // A run of line ends, tabs and spaces becomes one space, and is dropped entirely at the start,
    // where s is still empty. At most one space can be left at the end, which the last loop
    // removes. Null gives an empty text.
    std::string s;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const bool space = *p == '\n' || *p == '\t' || *p == ' ';
        if (!space) {
            s += *p;
        } else if (!s.empty() && s.back() != ' ') {
            s += ' ';
        }
    }
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// Bound parameters as libpq takes them: text values, NULL where a row has no value.
class CParams {
public:
    // m_values and m_null grow together, so that index i means the same parameter in both.
    void Add(const std::string& v) { m_values.push_back(v), m_null.push_back(false); }
    void Add(std::int64_t v) { Add(std::to_string(v)); }
    void AddInt(int v) { Add(std::to_string(v)); }
    // STUDY_NO_VALUE is bound as SQL NULL rather than as a number, and CResult::Value turns NULL
    // back into it. The empty text added here merely keeps the two vectors in step.
    void AddValue(int v) {
        if (v == STUDY_NO_VALUE) {
            m_values.emplace_back(), m_null.push_back(true);
        } else {
            AddInt(v);
        }
    }
    int Count() const { return static_cast<int>(m_values.size()); }
    // The pointers lead into m_values and hold until the next Add or the end of this object, so
    // they are fetched when the statement is sent. Rebuilding them on each call also makes a
    // copied CParams right: it points to its own strings, not to those of the one it was copied
    // from.
    const char* const* Values() {
        m_ptrs.clear();
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            m_ptrs.push_back(m_null[i] ? nullptr : m_values[i].c_str());
        }
        return m_ptrs.data();
    }

private:
    std::vector<std::string> m_values;
    std::vector<bool> m_null;
    std::vector<const char*> m_ptrs;
};

// Owns one PGresult and frees it. It can be moved but not copied, since two owners would clear the
// same result twice; a moved-from object holds null, which PQclear accepts.
class CResult {
public:
    explicit CResult(PGresult* r = nullptr) : m_r(r) {}
    CResult(const CResult&) = delete;
    CResult& operator=(const CResult&) = delete;
    CResult(CResult&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }
    CResult& operator=(CResult&& o) noexcept {
        // Swapping hands the old result to the other object, whose destructor then frees it.
        std::swap(m_r, o.m_r);
        return *this;
    }
    ~CResult() { PQclear(m_r); }
    PGresult* Get() const { return m_r; }
    // A null result, which libpq gives when it is out of memory or could not send, counts as
    // failed. So does a status other than a finished command or a set of rows.
    bool Ok() const {
        const ExecStatusType s = PQresultStatus(m_r);
        return m_r != nullptr && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
    }
    int Rows() const { return PQntuples(m_r); }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(m_r, row, col),
                           static_cast<std::size_t>(PQgetlength(m_r, row, col)));
    }
    // A NULL column reads as an empty text and so becomes 0. SchemaVersion relies on this: max()
    // over an empty table is NULL and gives version 0.
    std::int64_t Int64(int row, int col) const {
        return std::strtoll(PQgetvalue(m_r, row, col), nullptr, 10);
    }
    int Int(int row, int col) const { return static_cast<int>(Int64(row, col)); }
    // For columns where a missing value differs from 0, as with the pressures and the rate.
    int Value(int row, int col) const {
        return PQgetisnull(m_r, row, col) ? STUDY_NO_VALUE : Int(row, col);
    }
    // Empty when there is no result or when the error came from libpq itself and not from the
    // server. Classify takes an empty state to mean that the connection was lost.
    std::string State() const {
        const char* s = m_r != nullptr ? PQresultErrorField(m_r, PG_DIAG_SQLSTATE) : nullptr;
        return s != nullptr ? s : "";
    }

private:
    PGresult* m_r;
};

// The numbers are positions in kMeasurementColumns, so that list, this function and AddMeasurement
// must change together. Columns 28 and 29 are not in the table that version 1 makes; reading them
// needs the later schema steps.
void FillMeasurement(const CResult& r, int i, CStudyMeasurement& m) {
    m.id = r.Text(i, 0);
    m.link.origin = r.Text(i, 1);
    m.link.seq = r.Int64(i, 2);
    m.link.prevHash = r.Text(i, 3);
    m.link.rowHash = r.Text(i, 4);
    m.host = r.Text(i, 5);
    m.user = r.Text(i, 6);
    m.device = r.Int(i, 7);
    m.deviceVersion = r.Text(i, 8);
    m.utcMs = r.Int64(i, 9);
    m.utcOffsetMin = r.Int(i, 10);
    m.stamp = r.Text(i, 11);
    m.animal = r.Text(i, 12);
    m.study = r.Text(i, 13);
    m.weight = r.Text(i, 14);
    m.sexAge = r.Text(i, 15);
    m.comment = r.Text(i, 16);
    m.sbp = r.Value(i, 17);
    m.mbp = r.Value(i, 18);
    m.dbp = r.Value(i, 19);
    m.rate = r.Value(i, 20);
    m.error = r.Int(i, 21);
    m.kept = r.Int(i, 22) != 0;
    m.saved = r.Int(i, 23) != 0;
    // The text alone is not the path: column 29 says whether it was escaped when stored, and both
    // are needed to get the path back.
    m.dataFile = PathOfStoredText(r.Text(i, 24), r.Int(i, 29) != 0);
    m.dataSha256 = r.Text(i, 25);
    m.setId = r.Text(i, 26);
    m.preliminary = r.Int(i, 27) != 0;
    m.number = r.Int(i, 28);
}

// Positions follow kEventColumns, as AddEvent's do. Origin and seq stand at 1 and 2 here and in
// FillMeasurement alike, and ReadChain and WalkChains count on that when they merge the two
// tables.
void FillEvent(const CResult& r, int i, CStudyEvent& e) {
    e.id = r.Text(i, 0);
    e.link.origin = r.Text(i, 1);
    e.link.seq = r.Int64(i, 2);
    e.link.prevHash = r.Text(i, 3);
    e.link.rowHash = r.Text(i, 4);
    e.host = r.Text(i, 5);
    e.user = r.Text(i, 6);
    e.device = r.Int(i, 7);
    e.utcMs = r.Int64(i, 8);
    e.utcOffsetMin = r.Int(i, 9);
    e.kind = r.Text(i, 10);
    e.study = r.Text(i, 11);
    e.target = r.Text(i, 12);
    e.value = r.Text(i, 13);
    e.reason = r.Text(i, 14);
}

// Values are bound by position, in the order FillMeasurement reads them. Swapping two text values
// would raise no error: the server would store them in each other's columns, and the row could not
// be changed afterwards.
void AddMeasurement(CParams& p, const CStudyMeasurement& row) {
    p.Add(row.id);
    p.Add(row.link.origin);
    p.Add(row.link.seq);
    p.Add(row.link.prevHash);
    p.Add(row.link.rowHash);
    p.Add(row.host);
    p.Add(row.user);
    p.AddInt(row.device);
    p.Add(row.deviceVersion);
    p.Add(row.utcMs);
    p.AddInt(row.utcOffsetMin);
    p.Add(row.stamp);
    p.Add(row.animal);
    p.Add(row.study);
    p.Add(row.weight);
    p.Add(row.sexAge);
    p.Add(row.comment);
    p.AddValue(row.sbp);
    p.AddValue(row.mbp);
    p.AddValue(row.dbp);
    p.AddValue(row.rate);
    p.AddInt(row.error);
    p.AddInt(row.kept ? 1 : 0);
    p.AddInt(row.saved ? 1 : 0);
    // StoredPathText sets the flag while it makes the text, so it has to run before the flag is
    // bound as the last value.
    bool escaped = false;
    p.Add(StoredPathText(row.dataFile, escaped));
    p.Add(row.dataSha256);
    p.Add(row.setId);
    p.AddInt(row.preliminary ? 1 : 0);
    p.AddInt(row.number);
    p.AddInt(escaped ? 1 : 0);
}

void AddEvent(CParams& p, const CStudyEvent& row) {
    p.Add(row.id);
    p.Add(row.link.origin);
    p.Add(row.link.seq);
    p.Add(row.link.prevHash);
    p.Add(row.link.rowHash);
    p.Add(row.host);
    p.Add(row.user);
    p.AddInt(row.device);
    p.Add(row.utcMs);
    p.AddInt(row.utcOffsetMin);
    p.Add(row.kind);
    p.Add(row.study);
    p.Add(row.target);
    p.Add(row.value);
    p.Add(row.reason);
}

// The message supplies its own full stop, so what comes without one: "the server's disk is full"
// ends as "... cannot be used: the server's disk is full."
CStoreResult Failure(EStoreStatus status, const std::string& where, const std::string& what) {
    CStoreResult r;
    r.status = status;
    r.message = "The lab store " + where + " cannot be used: " + what + ".";
    return r;
}

// What a failed statement means for the program: a lost server is waited for, missing
// rights and a refused row are the administrator's to mend.
EStoreStatus Classify(PGconn* conn, const std::string& state) {
    // libpq's own errors (a connection lost on the way) carry no SQLSTATE.
    if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD || state.empty()) {
        return EStoreStatus::Unreachable;
    }
    // 42501 is a missing privilege, and class 28 a login the server did not accept.
    if (state == "42501" || state.rfind("28", 0) == 0) {
        return EStoreStatus::Denied;
    }
    // P0001 and P0002 are raised by the schema's own triggers: a change to the append-only record,
    // and a row that does not fit its chain. 23505 is a unique key already taken; since inserts
    // pass over a known id, it comes up when another row holds the same origin and seq.
    if (state == "P0001" || state == "P0002" || state == "23505") {
        return EStoreStatus::Refused;
    }
    // Class 08 is a connection failure; the 57P codes come from a server that is shutting down,
    // has crashed or is still starting. Like a lost connection, these pass with time, so the
    // caller may wait and try again.
    if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03") {
        return EStoreStatus::Unreachable;
    }
    if (state == "53100") {
        return EStoreStatus::Full;
    }
    if (state == "25006") {
        return EStoreStatus::ReadOnly;
    }
    // What is left, a cancelled statement (57014) included, counts as a general error.
    return EStoreStatus::IoError;
}

std::string StatusWhat(EStoreStatus status) {
    switch (status) {
    case EStoreStatus::Unreachable:
        return "the server cannot be reached";
    case EStoreStatus::Denied:
        return "this user has no right to do that there";
    case EStoreStatus::Refused:
        return "the server refused the rows";
    case EStoreStatus::Full:
        return "the server's disk is full";
    case EStoreStatus::ReadOnly:
        return "the server takes no writes now";
    default:
        return "the server reported an error";
    }
}

// Connects without blocking past abortFd or the time limit.
PGconn* Connect(const std::string& conninfo, const CPgOpenOptions& options, std::string& why) {
    const std::string timeout = std::to_string(options.connectTimeoutS);
    // Earlier entries are defaults the address may override.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "tenvra7bu", conninfo.c_str(), nullptr};
    // The last argument lets libpq read dbname as a whole connection string or address instead of
    // a bare database name.
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    if (conn == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    if (PQstatus(conn) == CONNECTION_BAD) {
        why = Trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // libpq asks that a started connection be treated as if the last poll had said writing, so the
    // first wait is for the socket to become writable.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED) {
            why = Trimmed(PQerrorMessage(conn));
            PQfinish(conn);
            return nullptr;
        }
        // The socket is asked for again in each round, because libpq may open another one on the
        // way, for example when it goes on to the next host address.
        pollfd fds[2] = {{PQsocket(conn),
                          static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                          0},
                         {options.abortFd, POLLIN, 0}};
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsedMs =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // The limit covers the whole attempt, not each step: with 5 s allowed and 1200 ms gone,
        // poll waits 3800 ms at most. When poll runs out of time, polling stays unchanged and the
        // next round ends here. A limit of 0 fails before the first wait.
        const long leftMs = options.connectTimeoutS * 1000L - elapsedMs;
        if (leftMs <= 0) {
            why = "no answer within " + timeout + " s";
            PQfinish(conn);
            return nullptr;
        }
        // With a negative abortFd just the socket is watched, and the second entry is not looked
        // at below.
        const int n = ::poll(fds, options.abortFd >= 0 ? 2 : 1, static_cast<int>(leftMs));
        // A signal is no failure: the loop goes round again with the time that is left.
        if (n < 0 && errno != EINTR) {
            why = std::strerror(errno);
            PQfinish(conn);
            return nullptr;
        }
        // Checked before the connection is carried on, so a stop wins when both are ready. The
        // byte is not read, which leaves the descriptor readable: a later attempt given the same
        // one stops as well.
        if (options.abortFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            why = "stopped";
            PQfinish(conn);
            return nullptr;
        }
        if (n > 0) {
            polling = PQconnectPoll(conn);
        }
    }
    return conn;
}

// ---- the engine ---------------------------------------------------------------------------

class CPgStudyStore : public CPgStore {
public:
    // Takes over conn and closes it in the destructor. The cancel object is made now because libpq
    // lets it be used from another thread while m_conn is busy.
    CPgStudyStore(PGconn* conn, std::string where) : m_conn(conn), m_where(std::move(where)) {
        m_cancel = PQgetCancel(m_conn);
    }
    ~CPgStudyStore() override {
        {
            // Waits for a Cancel under way and leaves null behind. The store must still outlive
            // the callers of Cancel, since the lock itself is a member.
            std::lock_guard<std::mutex> lock(m_cancelLock);
            PQfreeCancel(m_cancel);
            m_cancel = nullptr;
        }
        PQfinish(m_conn);
    }

    std::string Location() const override { return m_where; }
    std::string Origin() const override { return m_origin; }
    // OpenPgStore sets this once the store has passed its checks. Append needs it, for it names
    // the chain that direct rows join.
    void SetOrigin(std::string origin) { m_origin = std::move(origin); }

    CStoreResult AppendMeasurement(CStudyMeasurement& row, bool& stored) override;
    CStoreResult AppendEvent(CStudyEvent& row, bool& stored) override;
    CStoreResult ReadMonitorRows(const std::string& host, int device, std::int64_t fromUtcMs,
                                 std::int64_t toUtcMs, CStudyRows& out) override;
    CStoreResult ReadStudy(const std::string& study, CStudyRows& out) override;
    CStoreResult ListStudies(std::vector<std::string>& out) override;
    CStoreResult ReadAll(CStudyRows& out) override;
    CStoreResult WalkChains(const std::function<bool(const CChainRow&)>& visit) override;
    CStoreResult ReadChain(const std::string& origin, std::int64_t afterSeq, int limit,
                           std::vector<CChainItem>& out) override;

    CStoreResult ChainHead(const std::string& origin, CChainLink& head) override;
    CStoreResult PushChain(const std::string& origin, const std::string& host,
                           const std::vector<CChainItem>& rows, std::int64_t localHead,
                           int& stored) override;
    CStoreResult ReadOrigins(std::vector<CPgOrigin>& out) override;
    void Cancel() override {
        // May be called from another thread while a statement runs. PQcancel just sends a request;
        // the statement then fails on its own thread and is reported there. Holding the lock keeps
        // the destructor from freeing m_cancel meanwhile.
        std::lock_guard<std::mutex> lock(m_cancelLock);
        if (m_cancel != nullptr) {
            char buf[256];
            PQcancel(m_cancel, buf, sizeof buf);
        }
    }

    // A plain statement without parameters (transactions, the schema's constants).
    CResult Exec(const char* sql) { return CResult(PQexec(m_conn, sql)); }
    // A statement with bound parameters, prepared once per connection under its key.
    CResult Run(const std::string& key, const std::string& sql, CParams& params);
    // Reads the connection's latest message, so it must come before the next statement on m_conn.
    // It leaves an open transaction as it is; Fail also ends it.
    CStoreResult Error(const CResult& r) const {
        const std::string state = r.State();
        const EStoreStatus status = Classify(m_conn, state);
        std::string what = StatusWhat(status);
        const std::string detail = Trimmed(PQerrorMessage(m_conn));
        if (!detail.empty()) {
            what += " (" + detail + ")";
        }
        return Failure(status, m_where, what);
    }
    // Rolls back a transaction a failed statement left open.
    CStoreResult Fail(const CResult& r) {
        // The error is taken first, because ROLLBACK would replace the message it is made from.
        // After a failed BEGIN or COMMIT there is usually no open transaction, and the state check
        // then skips the ROLLBACK.
        CStoreResult result = Error(r);
        if (PQtransactionStatus(m_conn) == PQTRANS_INERROR ||
            PQtransactionStatus(m_conn) == PQTRANS_INTRANS) {
            Exec("ROLLBACK");
        }
        return result;
    }

private:
    CStoreResult Head(const std::string& origin, CChainLink& next);
    CStoreResult Append(bool isEvent, CStudyMeasurement* m, CStudyEvent* e, bool& stored);
    CStoreResult InsertRow(const CChainItem& item, bool& stored);
    CStoreResult ReadRows(const std::string& key, const std::string& where, CParams& params,
                          CStudyRows& out, const std::string& eventsWhere, CParams& eventParams);

    PGconn* m_conn;
    std::string m_where;
    std::string m_origin;
    // Keys of the statements this connection has prepared. Prepared statements belong to the
    // connection and outlive a rollback, so an entry stays true until the store is closed.
    std::map<std::string, bool> m_prepared;
    // Guards m_cancel alone; the other members belong to the thread that uses the store.
    std::mutex m_cancelLock;
    PGcancel* m_cancel = nullptr;
};

CResult CPgStudyStore::Run(const std::string& key, const std::string& sql, CParams& params) {
    // The SQL is read the first time a key is seen and ignored after that, so one key must stand
    // for one text. Append and PushChain share "lock" on that condition.
    if (!m_prepared[key]) {
        // No parameter types are given: the server works them out from where each $n stands, which
        // is why numbers can be sent as text.
        CResult prepared(PQprepare(m_conn, key.c_str(), sql.c_str(), 0, nullptr));
        if (!prepared.Ok()) {
            // Removes the false entry the lookup made, so that a later call prepares the statement
            // again.
            m_prepared.erase(key);
            return prepared;
        }
        m_prepared[key] = true;
    }
    return CResult(
        PQexecPrepared(m_conn, key.c_str(), params.Count(), params.Values(), nullptr, nullptr, 0));
}

// Gives the last link of the origin's chain: its seq, and its row hash in prevHash, where the next
// row needs it. An empty chain gives seq 0 and kChainStart, so the next row gets seq 1 with the
// chain start before it. On failure the open transaction has already been rolled back.
CStoreResult CPgStudyStore::Head(const std::string& origin, CChainLink& next) {
    next = {};
    next.origin = origin;
    next.seq = 0;
    next.prevHash = kChainStart;
    CParams p;
    p.Add(origin);
    // Measurements and events of one origin share a single numbering, so the highest seq has to be
    // sought in both tables.
    CResult r = Run("head",
                    "SELECT seq, row_hash FROM measurements WHERE origin = $1"
                    " UNION ALL SELECT seq, row_hash FROM events WHERE origin = $1"
                    " ORDER BY seq DESC LIMIT 1",
                    p);
    if (!r.Ok()) {
        return Fail(r);
    }
    if (r.Rows() == 1) {
        next.seq = r.Int64(0, 0);
        next.prevHash = r.Text(0, 1);
    }
    return {};
}

CStoreResult CPgStudyStore::ChainHead(const std::string& origin, CChainLink& head) {
    CStoreResult r = Head(origin, head);
    // Head leaves the last row's hash in prevHash; here it is put in rowHash too, so a caller that
    // wants the head's own hash finds it under that name.
    head.rowHash = head.prevHash;
    return r;
}

// Needs an open transaction, which a failure rolls back; callers then just return. A row whose id
// the server already holds is passed over without an error and with stored false, so sending a
// batch a second time does no harm. Its chain check passes again, because the row before it can
// never have been removed.
CStoreResult CPgStudyStore::InsertRow(const CChainItem& item, bool& stored) {
    CParams p;
    CResult r;
    if (item.isEvent) {
        AddEvent(p, item.event);
        r = Run("insert_e",
                std::string("INSERT INTO events (") + kEventColumns + ") VALUES (" +
                    Placeholders(kEventColumnCount) + ") ON CONFLICT (id) DO NOTHING",
                p);
    } else {
        AddMeasurement(p, item.measurement);
        r = Run("insert_m",
                std::string("INSERT INTO measurements (") + kMeasurementColumns + ") VALUES (" +
                    Placeholders(kMeasurementColumnCount) + ") ON CONFLICT (id) DO NOTHING",
                p);
    }
    if (!r.Ok()) {
        return Fail(r);
    }
    // libpq gives the number of inserted rows as text: "1" for a new row, "0" for a known id.
    stored = std::strcmp(PQcmdTuples(r.Get()), "1") == 0;
    return {};
}

// The server's own chain, for rows written to it directly (tests, a reader's own notes).
CStoreResult CPgStudyStore::Append(bool isEvent, CStudyMeasurement* m, CStudyEvent* e,
                                   bool& stored) {
    stored = false;
    CResult begin = Exec("BEGIN");
    if (!begin.Ok()) {
        return Fail(begin);
    }
    // The lock lasts until COMMIT or ROLLBACK and covers reading the head and inserting after it.
    // Without it two writers could both read head 41 and both write 42, and the second would fail
    // on the unique origin and seq. The lock's key is a hash of the origin, so two origins may now
    // and then wait for each other, which costs time but nothing else.
    CParams lock;
    lock.Add(m_origin);
    CResult locked = Run("lock", "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", lock);
    if (!locked.Ok()) {
        return Fail(locked);
    }
    CChainLink head;
    // Head has already rolled back on failure, so the result is returned as it is.
    if (CStoreResult r = Head(m_origin, head); !r.Ok()) {
        return r;
    }
    CChainItem item;
    item.isEvent = isEvent;
    // A reference into the caller's row: the caller sees the origin, seq and hashes given here,
    // even if a later statement fails.
    CChainLink& link = isEvent ? e->link : m->link;
    link = head;
    // head already carries the last row's hash in prevHash, so only the number has to move on:
    // after head 41 the row becomes 42. The row hash is computed last, from the row with its new
    // link in place.
    link.seq = head.seq + 1;
    link.rowHash = isEvent ? EventHash(*e) : MeasurementHash(*m);
    if (isEvent) {
        item.event = *e;
    } else {
        item.measurement = *m;
    }
    bool inserted = false;
    if (CStoreResult r = InsertRow(item, inserted); !r.Ok()) {
        return r;
    }
    CResult commit = Exec("COMMIT");
    if (!commit.Ok()) {
        return Fail(commit);
    }
    // Set after COMMIT has succeeded, so a true value means that the row is on the server for
    // good.
    stored = inserted;
    return {};
}

CStoreResult CPgStudyStore::AppendMeasurement(CStudyMeasurement& row, bool& stored) {
    return Append(false, &row, nullptr, stored);
}

CStoreResult CPgStudyStore::AppendEvent(CStudyEvent& row, bool& stored) {
    return Append(true, nullptr, &row, stored);
}

CStoreResult CPgStudyStore::PushChain(const std::string& origin, const std::string& host,
                                      const std::vector<CChainItem>& rows, std::int64_t localHead,
                                      int& stored) {
    // Writes a run of one origin's rows in a single transaction. They must come in rising seq and
    // continue what the server holds; a gap makes the chain trigger refuse the row, and the whole
    // batch is rolled back. With rows 1 to 40 held, pushing 39 to 43 passes over two and stores
    // three. An empty list still reports the local head.
    stored = 0;
    CResult begin = Exec("BEGIN");
    if (!begin.Ok()) {
        return Fail(begin);
    }
    // Two copies of the program on one PC push the same chain: one at a time.
    CParams lock;
    lock.Add(origin);
    CResult locked = Run("lock", "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", lock);
    if (!locked.Ok()) {
        return Fail(locked);
    }
    for (const CChainItem& item : rows) {
        // One foreign row undoes the whole batch, since the lock taken covers just this origin's
        // chain.
        if (item.Link().origin != origin) {
            Exec("ROLLBACK");
            return Failure(EStoreStatus::Refused, m_where, "a row of another chain was pushed");
        }
        bool inserted = false;
        if (CStoreResult r = InsertRow(item, inserted); !r.Ok()) {
            return r;
        }
        stored += inserted ? 1 : 0;
    }
    CParams report;
    report.Add(origin);
    report.Add(host);
    report.Add(localHead);
    report.Add(NowMs());
    // GREATEST keeps the reported head from falling: if one copy of the program reports 57 and a
    // slower one then 55, 57 stays. Host and time are taken from the latest report. It is part of
    // the same transaction as the rows, so readers see both together.
    CResult reported = Run("report",
                           "INSERT INTO store_origins (origin, host, local_head, reported_utc_ms)"
                           " VALUES ($1, $2, $3, $4) ON CONFLICT (origin) DO UPDATE SET"
                           " host = EXCLUDED.host, local_head = GREATEST(store_origins.local_head,"
                           " EXCLUDED.local_head), reported_utc_ms = EXCLUDED.reported_utc_ms",
                           report);
    if (!reported.Ok()) {
        return Fail(reported);
    }
    CResult commit = Exec("COMMIT");
    if (!commit.Ok()) {
        // Nothing counts as stored when the commit fails. If the connection broke just then, the
        // rows may be there after all; sending them again is harmless, as known ids are passed
        // over.
        stored = 0;
        return Fail(commit);
    }
    return {};
}

CStoreResult CPgStudyStore::ReadOrigins(std::vector<CPgOrigin>& out) {
    out.clear();
    CParams none;
    // The server's head is the larger of the two tables' highest seq, with 0 for a table that has
    // no row of the origin. A local head of 57 beside a server head of 54 means that three rows
    // are still on their way. Origins that have never pushed are not listed.
    CResult r = Run("origins",
                    "SELECT o.origin, o.host, o.local_head, o.reported_utc_ms,"
                    " GREATEST(COALESCE((SELECT max(seq) FROM measurements m WHERE"
                    " m.origin = o.origin), 0), COALESCE((SELECT max(seq) FROM events e WHERE"
                    " e.origin = o.origin), 0)) FROM store_origins o ORDER BY o.host, o.origin",
                    none);
    if (!r.Ok()) {
        return Fail(r);
    }
    for (int i = 0; i < r.Rows(); ++i) {
        CPgOrigin o;
        o.origin = r.Text(i, 0);
        o.host = r.Text(i, 1);
        o.localHead = r.Int64(i, 2);
        o.reportedUtcMs = r.Int64(i, 3);
        o.serverHead = r.Int64(i, 4);
        out.push_back(std::move(o));
    }
    return {};
}

CStoreResult CPgStudyStore::ReadRows(const std::string& key, const std::string& where,
                                     CParams& params, CStudyRows& out,
                                     const std::string& eventsWhere, CParams& eventParams) {
    out = {};
    // One snapshot: the measurements and their events as of one moment.
    CResult begin = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!begin.Ok()) {
        return Fail(begin);
    }
    // The key gets a suffix because the two queries need separate prepared statements. Origin and
    // seq complete the order, so rows of the same millisecond come out in the same order each
    // time.
    CResult m = Run(key + "_m",
                    std::string("SELECT ") + kMeasurementColumns + " FROM measurements" + where +
                        " ORDER BY utc_ms, origin, seq",
                    params);
    if (!m.Ok()) {
        return Fail(m);
    }
    out.measurements.resize(static_cast<std::size_t>(m.Rows()));
    for (int i = 0; i < m.Rows(); ++i) {
        FillMeasurement(m, i, out.measurements[static_cast<std::size_t>(i)]);
    }
    CResult e = Run(key + "_e",
                    std::string("SELECT ") + kEventColumns + " FROM events" + eventsWhere +
                        " ORDER BY utc_ms, origin, seq",
                    eventParams);
    if (!e.Ok()) {
        return Fail(e);
    }
    out.events.resize(static_cast<std::size_t>(e.Rows()));
    for (int i = 0; i < e.Rows(); ++i) {
        FillEvent(e, i, out.events[static_cast<std::size_t>(i)]);
    }
    CResult commit = Exec("COMMIT");
    return commit.Ok() ? CStoreResult{} : Fail(commit);
}

CStoreResult CPgStudyStore::ReadMonitorRows(const std::string& host, int device,
                                            std::int64_t fromUtcMs, std::int64_t toUtcMs,
                                            CStudyRows& out) {
    CParams p;
    p.Add(host);
    p.AddInt(device);
    p.Add(fromUtcMs);
    p.Add(toUtcMs);
    // The events query uses the same four values under the same numbers and adds its own $5.
    CParams q = p;
    q.Add(std::string(STUDY_EVENT_NEW_SET));
    // The time range takes in its start but not its end, so adjoining ranges share no measurement.
    // Events come with the measurements or sets they point to, whenever they were written
    // themselves; a later change to a reading in the range is thus included. New-set events of
    // this monitor are also taken by their own time, whatever their target.
    return ReadRows("monitor", " WHERE host = $1 AND device = $2 AND utc_ms >= $3 AND utc_ms < $4",
                    p, out,
                    " WHERE target IN (SELECT id FROM measurements WHERE"
                    " host = $1 AND device = $2 AND utc_ms >= $3 AND utc_ms < $4)"
                    " OR target IN (SELECT set_id FROM measurements WHERE host = $1 AND"
                    " device = $2 AND utc_ms >= $3 AND utc_ms < $4)"
                    " OR (kind = $5 AND host = $1 AND device = $2 AND utc_ms >= $3 AND"
                    " utc_ms < $4)",
                    q);
}

CStoreResult CPgStudyStore::ReadStudy(const std::string& study, CStudyRows& out) {
    CParams p;
    p.Add(study);
    // ReadRows wants a parameter list for each query, so the study is bound in both.
    CParams q = p;
    // An event belongs here if it names the study itself, or if it points to one of the study's
    // measurements or sets under another study name.
    return ReadRows("study", " WHERE study = $1", p, out,
                    " WHERE study = $1"
                    " OR target IN (SELECT id FROM measurements WHERE study = $1)"
                    " OR target IN (SELECT set_id FROM measurements WHERE study = $1)",
                    q);
}

CStoreResult CPgStudyStore::ListStudies(std::vector<std::string>& out) {
    out.clear();
    CParams none;
    // Names come from measurements alone, so a study that has just events is not listed.
    CResult r = Run("studies", "SELECT DISTINCT study FROM measurements ORDER BY study", none);
    if (!r.Ok()) {
        return Fail(r);
    }
    for (int i = 0; i < r.Rows(); ++i) {
        out.push_back(r.Text(i, 0));
    }
    return {};
}

CStoreResult CPgStudyStore::ReadAll(CStudyRows& out) {
    CParams p;
    CParams q;
    return ReadRows("all", "", p, out, "", q);
}

CStoreResult CPgStudyStore::ReadChain(const std::string& origin, std::int64_t afterSeq, int limit,
                                      std::vector<CChainItem>& out) {
    // Returns up to limit rows after afterSeq. Both tables are asked for that many, because the
    // whole run may lie in one of them; the merge then takes the lowest. With limit 3,
    // measurements 5, 8, 9 and events 6, 7, 10 give 5, 6, 7.
    out.clear();
    CParams p;
    p.Add(origin);
    p.Add(afterSeq);
    p.AddInt(limit);
    CParams q = p;
    CResult begin = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!begin.Ok()) {
        return Fail(begin);
    }
    CResult m = Run("chain_m",
                    std::string("SELECT ") + kMeasurementColumns +
                        " FROM measurements WHERE origin = $1 AND seq > $2 ORDER BY seq LIMIT $3",
                    p);
    if (!m.Ok()) {
        return Fail(m);
    }
    CResult e = Run("chain_e",
                    std::string("SELECT ") + kEventColumns +
                        " FROM events WHERE origin = $1 AND seq > $2 ORDER BY seq LIMIT $3",
                    q);
    if (!e.Ok()) {
        return Fail(e);
    }
    // Both results are already in this program's memory and nothing was written, so the merge
    // needs no open transaction.
    Exec("COMMIT");
    int im = 0;
    int ie = 0;
    while ((im < m.Rows() || ie < e.Rows()) && static_cast<int>(out.size()) < limit) {
        // The order of the tests matters: a seq is read just when both sides still have a row.
        // Column 2 is the seq in both results.
        const bool takeM = ie >= e.Rows() || (im < m.Rows() && m.Int64(im, 2) < e.Int64(ie, 2));
        CChainItem item;
        item.isEvent = !takeM;
        if (takeM) {
            FillMeasurement(m, im++, item.measurement);
        } else {
            FillEvent(e, ie++, item.event);
        }
        out.push_back(std::move(item));
    }
    return {};
}

CStoreResult CPgStudyStore::WalkChains(const std::function<bool(const CChainRow&)>& visit) {
    CParams none;
    CResult begin = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!begin.Ok()) {
        return Fail(begin);
    }
    // Both tables are loaded whole before the first visit, so memory grows with the record, and
    // visit runs with no transaction open.
    CResult m = Run("walk_m",
                    std::string("SELECT ") + kMeasurementColumns +
                        " FROM measurements ORDER BY origin, seq",
                    none);
    if (!m.Ok()) {
        return Fail(m);
    }
    CResult e =
        Run("walk_e", std::string("SELECT ") + kEventColumns + " FROM events ORDER BY origin, seq",
            none);
    if (!e.Ok()) {
        return Fail(e);
    }
    Exec("COMMIT");
    // One buffer of each kind is filled again for every row. The pointer handed to visit therefore
    // holds during that call; a visitor that wants to keep a row must copy it.
    CStudyMeasurement mRow;
    CStudyEvent eRow;
    int im = 0;
    int ie = 0;
    while (im < m.Rows() || ie < e.Rows()) {
        bool takeM = im < m.Rows();
        if (im < m.Rows() && ie < e.Rows()) {
            const std::string mo = m.Text(im, 1);
            const std::string eo = e.Text(ie, 1);
            takeM = mo < eo || (mo == eo && m.Int64(im, 2) <= e.Int64(ie, 2));
        }
        CChainRow row;
        if (takeM) {
            FillMeasurement(m, im++, mRow);
            row.measurement = &mRow;
        } else {
            FillEvent(e, ie++, eRow);
            row.event = &eRow;
        }
        // A visitor that returns false ends the walk early, and the result is still a success.
        if (!visit(row)) {
            break;
        }
    }
    return {};
}

// A name that is not there gives an empty text and leaves result alone; a failed query gives an
// empty text too but sets result. Callers look at result.Ok() to tell the two apart.
std::string MetaValue(CPgStudyStore& store, const char* name, CStoreResult& result) {
    CParams p;
    p.Add(std::string(name));
    CResult r =
        store.Run(std::string("meta_") + name, "SELECT value FROM store_meta WHERE name = $1", p);
    if (!r.Ok()) {
        result = store.Error(r);
        return {};
    }
    return r.Rows() == 1 ? r.Text(0, 0) : std::string();
}

int SchemaVersion(CPgStudyStore& store, CStoreResult& result) {
    CResult r = store.Exec("SELECT max(version) FROM schema_versions");
    if (!r.Ok()) {
        result = store.Error(r);
        return 0;
    }
    // Without recorded steps max() still gives one row, holding NULL, which Int reads as 0.
    return r.Rows() == 1 ? r.Int(0, 0) : 0;
}

bool HasStoreTables(CPgStudyStore& store, CStoreResult& result) {
    // to_regclass gives NULL for a table that does not exist, where a plain SELECT would fail and
    // spoil a transaction. The schema is written out, so search_path plays no part; "t" is the
    // server's text for true.
    CResult r = store.Exec("SELECT to_regclass('study_record.store_meta') IS NOT NULL");
    if (!r.Ok()) {
        result = store.Error(r);
        return false;
    }
    return r.Rows() == 1 && r.Text(0, 0) == "t";
}

// Connects and sets the schema without looking at what the database holds, so InitPgStore can use
// it on an empty one. Null means failure, and result then says why.
std::unique_ptr<CPgStudyStore> ConnectStore(const std::string& conninfo, CStoreResult& result,
                                            const CPgOpenOptions& options) {
    result = {};
    CStoreAddress address;
    std::string error;
    if (!ParseStoreAddress(conninfo, address, error) || address.kind != EStoreKind::Postgres) {
        result.status = EStoreStatus::BadAddress;
        result.message = error.empty() ? "\"" + conninfo + "\" is no lab server's address." : error;
        return nullptr;
    }
    const std::string where = DisplayServerAddress(conninfo);
    std::string why;
    PGconn* conn = Connect(conninfo, options, why);
    if (conn == nullptr) {
        // A failed connection leaves a message but no SQLSTATE, so its words decide: "password
        // authentication failed" becomes Denied, and "connection refused" stays Unreachable. The
        // difference matters to the user: one needs an administrator, the other may pass by
        // itself.
        const bool denied = why.find("authentication") != std::string::npos ||
                            why.find("password") != std::string::npos ||
                            why.find("permission") != std::string::npos;
        result = Failure(
            denied ? EStoreStatus::Denied : EStoreStatus::Unreachable, where,
            (denied ? "the server did not let this user in" : "the server cannot be reached") +
                (why.empty() ? std::string() : " (" + why + ")"));
        return nullptr;
    }
    // The server's notices ("schema already exists") are not the user's business.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // The store owns the connection from here on, so the early return below closes it.
    auto store = std::make_unique<CPgStudyStore>(conn, where);
    // The schema's name is this program's constant, never the user's text.
    CResult path = store->Exec("SET search_path TO study_record");
    // The server accepts a search_path whose schema does not exist yet, so this also succeeds
    // before the first init.
    if (!path.Ok()) {
        result = store->Error(path);
        return nullptr;
    }
    return store;
}

} // namespace

std::unique_ptr<CPgStore> OpenPgStore(const std::string& conninfo, CStoreResult& result,
                                      const CPgOpenOptions& options) {
    std::unique_ptr<CPgStudyStore> store = ConnectStore(conninfo, result, options);
    if (!store) {
        return nullptr;
    }
    const std::string where = store->Location();
    // The checks go from the outside in: the tables, then whose they are, then their version, then
    // the origin. Each one reads what the one before has shown to be there.
    if (!HasStoreTables(*store, result)) {
        // A false answer has two causes. If the query failed, result already holds the reason and
        // must not be overwritten; if it succeeded, the tables are simply missing.
        if (result.Ok()) {
            result = Failure(EStoreStatus::NotAStore, where,
                             "the database holds no study record (an administrator makes one "
                             "with \"tenvra-study init --store ADDRESS\")");
        }
        return nullptr;
    }
    // A failed query gives an empty text, which lands here as well, so result is looked at again
    // before the mismatch is blamed.
    if (MetaValue(*store, "application", result) != STUDY_APPLICATION) {
        if (result.Ok()) {
            result = Failure(EStoreStatus::NotAStore, where,
                             "its study_record schema is another program's");
        }
        return nullptr;
    }
    const int version = SchemaVersion(*store, result);
    if (!result.Ok()) {
        return nullptr;
    }
    if (version > STUDY_SCHEMA_VERSION) {
        result = Failure(EStoreStatus::Newer, where,
                         "it is of schema version " + std::to_string(version) +
                             ", written by a newer version of Tenvra7BU; this program knows " +
                             std::to_string(STUDY_SCHEMA_VERSION) + " and earlier");
        return nullptr;
    }
    // Opening does not upgrade the schema; InitPgStore does that. The role it sets up for lab PCs
    // is granted no right to alter tables.
    if (version < STUDY_SCHEMA_VERSION) {
        result = Failure(EStoreStatus::Older, where,
                         "it is of the older schema version " + std::to_string(version) +
                             " (an administrator brings it up to date with \"tenvra-study init "
                             "--store ADDRESS\")");
        return nullptr;
    }
    std::string origin = MetaValue(*store, "origin", result);
    if (!result.Ok()) {
        return nullptr;
    }
    store->SetOrigin(std::move(origin));
    return store;
}

namespace {

// Accepts "lab_pc1" but not "1lab", "Lab" or "lab-pc". PostgreSQL cuts names after 63 bytes, so a
// longer one would end up as a different role. The casts are needed because islower and isdigit
// are undefined for negative char values.
bool ValidRoleName(const std::string& name) {
    if (name.empty() || name.size() > 63 ||
        !(std::islower(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (char c : name) {
        if (!std::islower(static_cast<unsigned char>(c)) &&
            !std::isdigit(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

} // namespace

CStoreResult InitPgStore(const std::string& conninfo, const CPgInitOptions& options,
                         std::string& report) {
    report.clear();
    // Role names end up in GRANT statements, which take no parameters: only plain
    // lower-case identifiers are accepted, and they are quoted besides.
    for (const std::string* role : {&options.pcRole, &options.readerRole}) {
        if (!ValidRoleName(*role)) {
            CStoreResult r;
            r.status = EStoreStatus::BadAddress;
            r.message = "\"" + *role +
                        "\" cannot be a role's name here: use lower-case letters, digits and _.";
            return r;
        }
    }
    CStoreResult result;
    CPgOpenOptions open;
    std::unique_ptr<CPgStudyStore> store = ConnectStore(conninfo, result, open);
    if (!store) {
        return result;
    }
    // Runs one statement; on failure it fills result and rolls back, so the caller has nothing
    // left to do but return result.
    auto exec = [&](const std::string& sql) {
        CResult r = store->Exec(sql.c_str());
        if (!r.Ok()) {
            result = store->Fail(r);
            return false;
        }
        return true;
    };
    // Everything up to COMMIT is one transaction, tables, roles and rights alike, as PostgreSQL
    // can roll these back too. A failure half-way leaves the database as it was, and init can be
    // run again.
    if (!exec("BEGIN") || !exec("CREATE SCHEMA IF NOT EXISTS study_record")) {
        return result;
    }
    CResult has = store->Exec("SELECT to_regclass('study_record.store_meta') IS NOT NULL");
    if (!has.Ok()) {
        return store->Fail(has);
    }
    int version = 0;
    // A store that is already there must belong to this program and be no newer than it knows.
    // Without one, version stays 0 and every step is run.
    if (has.Text(0, 0) == "t") {
        if (MetaValue(*store, "application", result) != STUDY_APPLICATION) {
            store->Exec("ROLLBACK");
            return result.Ok() ? Failure(EStoreStatus::NotAStore, store->Location(),
                                         "its study_record schema is another program's")
                               : result;
        }
        version = SchemaVersion(*store, result);
        if (!result.Ok()) {
            return result;
        }
        if (version > STUDY_SCHEMA_VERSION) {
            store->Exec("ROLLBACK");
            return Failure(EStoreStatus::Newer, store->Location(),
                           "it is of schema version " + std::to_string(version) +
                               ", newer than this program's " +
                               std::to_string(STUDY_SCHEMA_VERSION));
        }
    }
    // Runs just the missing steps: a store at version 2 begins with kSteps[2], which leads to
    // version 3. An up-to-date store skips the loop, which makes a second init harmless.
    for (int v = version + 1; v <= STUDY_SCHEMA_VERSION; ++v) {
        const CSchemaStep& step = kSteps[v - 1];
        for (std::size_t i = 0; i < step.count; ++i) {
            if (!exec(step.statements[i])) {
                return result;
            }
        }
        CParams p;
        p.AddInt(v);
        p.Add(NowMs());
        // Each step leaves its own row, so the highest version recorded is the last step that was
        // completed.
        CResult r = store->Run("version", "INSERT INTO schema_versions VALUES ($1, $2)", p);
        if (!r.Ok()) {
            return store->Fail(r);
        }
    }
    // Written for a new store alone: the triggers on store_meta refuse updates, and the origin
    // must not change, because it names the chain of rows appended on the server.
    if (version == 0) {
        const std::int64_t now = NowMs();
        const std::pair<const char*, std::string> meta[] = {
            {"application", STUDY_APPLICATION},
            {"origin", NewRecordId()},
            {"created", IsoDateTime(now, UtcOffsetMinutes(now / 1000))},
            {"created_by", "tenvra-study init on " + HostName()},
        };
        for (const auto& [name, value] : meta) {
            CParams p;
            p.Add(std::string(name));
            p.Add(value);
            CResult r = store->Run("meta", "INSERT INTO store_meta VALUES ($1, $2)", p);
            if (!r.Ok()) {
                return store->Fail(r);
            }
        }
        report += "Made the study record (schema version " + std::to_string(STUDY_SCHEMA_VERSION) +
                  ") in schema study_record.\n";
    } else if (version < STUDY_SCHEMA_VERSION) {
        report += "Brought the study record from schema version " + std::to_string(version) +
                  " to " + std::to_string(STUDY_SCHEMA_VERSION) + ".\n";
    } else {
        report +=
            "The study record is up to date (schema version " + std::to_string(version) + ").\n";
    }
    // Roles belong to the whole database server, not to one database, so they may exist already;
    // they are then used as they are. New ones cannot log in and just carry rights for the login
    // roles that are granted them.
    for (const std::string* role : {&options.pcRole, &options.readerRole}) {
        CParams p;
        p.Add(*role);
        CResult r = store->Run("role", "SELECT 1 FROM pg_roles WHERE rolname = $1", p);
        if (!r.Ok()) {
            return store->Fail(r);
        }
        if (r.Rows() == 0) {
            if (!exec("CREATE ROLE \"" + *role + "\" NOLOGIN")) {
                return result;
            }
            report += "Made the role " + *role + ".\n";
        }
    }
    const std::string pc = "\"" + options.pcRole + "\"";
    const std::string reader = "\"" + options.readerRole + "\"";
    const char* recordTables = "measurements, events, store_meta, schema_versions";
    // Order matters: rights on the tables are first taken away and then granted, so that running
    // init again restores exactly this set. Lab PCs need SELECT beside INSERT, because the chain
    // trigger reads both tables with the inserting user's rights. They need UPDATE on
    // store_origins because PushChain renews its report there.
    const std::string grants[] = {
        "REVOKE ALL ON SCHEMA study_record FROM PUBLIC",
        "REVOKE ALL ON ALL TABLES IN SCHEMA study_record FROM PUBLIC",
        "GRANT USAGE ON SCHEMA study_record TO " + pc + ", " + reader,
        "REVOKE ALL ON ALL TABLES IN SCHEMA study_record FROM " + pc + ", " + reader,
        std::string("GRANT SELECT ON ") + recordTables + ", store_origins TO " + pc + ", " + reader,
        "GRANT INSERT ON measurements, events TO " + pc,
        "GRANT INSERT, UPDATE ON store_origins TO " + pc,
    };
    for (const std::string& sql : grants) {
        if (!exec(sql)) {
            return result;
        }
    }
    if (!exec("COMMIT")) {
        return result;
    }
    // The lines about rights are added after COMMIT, when the grants are really in force.
    report += "Lab PCs' role " + options.pcRole +
              ": may read and insert measurements and events, never change or remove them.\n";
    report += "Readers' role " + options.readerRole + ": may read.\n";
    report += "Grant them to login roles, e.g. GRANT " + options.pcRole + " TO labpc1;\n";
    return {};
}

// Answers 0 when the server cannot be reached, when a query fails and when there is no study
// record, so 0 alone does not say which. It changes nothing in the database.
int PgStoreVersion(const std::string& conninfo) {
    CStoreResult result;
    std::unique_ptr<CPgStudyStore> store = ConnectStore(conninfo, result, {});
    if (!store || !HasStoreTables(*store, result)) {
        return 0;
    }
    const int version = SchemaVersion(*store, result);
    return result.Ok() ? version : 0;
}
