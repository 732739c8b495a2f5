#pragma once
// The study record's lab-server engine: PostgreSQL through libpq, the same tables, rows and
// hash chain as the SQLite store, in a schema of its own ("study_record") of a database the
// lab's administrator made. Each PC's rows keep the links of the chain they were written
// into on that PC (one chain per origin), so pushing never re-hashes a row and the server's
// copy verifies exactly as the PC's does; the server refuses a row that does not continue
// its origin's chain, and every UPDATE, DELETE and TRUNCATE.
//
// The schema and the roles are made by `tenvra-study init` (InitPgStore) with an
// administrator's connection; a lab PC's role may only read and insert.
//
// One object per thread. Cancel() may be called from any thread to end a statement or a
// connection attempt under way. Standard library and libpq only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "study/study_store.h"

// The PostgreSQL schema (namespace) the store's tables live in.
constexpr const char* PG_STORE_SCHEMA = "study_record";
// The roles `tenvra-study init` makes by default: lab PCs (read and insert) and readers.
constexpr const char* PG_ROLE_PC = "tenvra_pc";
constexpr const char* PG_ROLE_READER = "tenvra_reader";

struct CPgOpenOptions {
    int connectTimeoutS = 5; // unless the address sets connect_timeout itself
    int abortFd = -1;        // readable: give up connecting (a stopping thread's wake-up)
};

// What a PC last told the server of its local store: the head of its chain there.
struct CPgOrigin {
    std::string origin;
    std::string host;
    std::int64_t localHead = 0;  // the last seq the PC's own store holds
    std::int64_t serverHead = 0; // the last seq the server holds of that chain
    std::int64_t reportedUtcMs = 0;
    std::int64_t Waiting() const { return localHead > serverHead ? localHead - serverHead : 0; }
};

class CPgStore : public IStudyStore {
public:
    ~CPgStore() override = default;

    // Copies rows of one origin's chain in one transaction, keeping their links; rows the
    // server holds already (same id) are skipped, a row that does not continue the chain is
    // refused. Also records that origin's local head. stored: rows newly written.
    virtual CStoreResult PushChain(const std::string& origin, const std::string& host,
                                   const std::vector<CChainItem>& rows, std::int64_t localHead,
                                   int& stored) = 0;
    // Every PC's last report, with the server's own head of its chain.
    virtual CStoreResult ReadOrigins(std::vector<CPgOrigin>& out) = 0;
    // Ends a statement under way (any thread); the call returns with an error.
    virtual void Cancel() = 0;
};

// Connects and checks that the database holds a store of a version this program knows.
// On failure null and why: unreachable, no rights, no store there, a newer or older schema.
std::unique_ptr<CPgStore> OpenPgStore(const std::string& conninfo, CStoreResult& result,
                                      const CPgOpenOptions& options = {});

struct CPgInitOptions {
    std::string pcRole = PG_ROLE_PC;
    std::string readerRole = PG_ROLE_READER;
};

// Creates the schema (or brings an older one up to date) in one transaction, the two
// roles when missing (without login: the administrator grants them to login roles) and
// their grants. report says what was done, line by line.
CStoreResult InitPgStore(const std::string& conninfo, const CPgInitOptions& options,
                         std::string& report);

// The schema version a server's store records, 0 when none (tests).
int PgStoreVersion(const std::string& conninfo);
