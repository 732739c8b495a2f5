#pragma once
// The narrow interface every engine of the study record stands behind (SQLite here; a lab
// server later). Rows are appended, never updated or deleted; every statement an engine
// runs is prepared with bound parameters.
//
// One store object is used by one thread at a time (the writer thread writes, a reader opens
// its own object on the same store). Standard library only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "study/study_record.h"

enum class EStoreStatus {
    Ok,
    Busy,      // locked by another program longer than the busy timeout
    Full,      // the disk or the file-size limit is full
    ReadOnly,  // the file or its folder cannot be written
    Corrupt,   // not a database, or a damaged one
    NotAStore, // a database, but another program's
    Newer,     // a store of a newer schema version than this program knows
    BadFile,   // not a regular file (a FIFO, a device, a folder) or a symbolic link
    IoError,   // any other failure to read or write it
    // A lab server's:
    Unreachable, // the server cannot be reached (down, network, a closed connection)
    Denied,      // the server does not let this user in, or not do this
    Refused,     // the server refused rows (a broken chain, another chain's rows)
    Older,       // a server of an older schema version, for its administrator to update
    BadAddress,  // the store's address is not one this program can use
};

struct CStoreResult {
    EStoreStatus status = EStoreStatus::Ok;
    std::string message; // for the user, "" when Ok
    bool Ok() const { return status == EStoreStatus::Ok; }
};

// Rows read back: measurements in the order taken (the PC's time, then chain order) and the
// events that concern them, in the order made.
struct CStudyRows {
    std::vector<CStudyMeasurement> measurements;
    std::vector<CStudyEvent> events;
};

// Where a reading of a study got to in the store: its last measurement and event rows (-1
// before the first reading).
struct CStudyReadMark {
    std::int64_t measurement = -1;
    std::int64_t event = -1;
    bool Fresh() const { return measurement < 0 || event < 0; }
};

// A row in chain order, as the verify tool walks a store: exactly one of the two is set.
struct CChainRow {
    const CStudyMeasurement* measurement = nullptr;
    const CStudyEvent* event = nullptr;
};

// A row of one chain, owned, as a lab server is sent them.
struct CChainItem {
    bool isEvent = false;
    CStudyMeasurement measurement;
    CStudyEvent event;
    const CChainLink& Link() const { return isEvent ? event.link : measurement.link; }
};

class IStudyStore {
public:
    virtual ~IStudyStore() = default;

    // Where the store is, for messages ("/home/…/study.sqlite").
    virtual std::string Location() const = 0;
    // This store's own id: the origin of the chain its rows are written into.
    virtual std::string Origin() const = 0;

    // Appends the row at the end of this store's chain in one transaction and fills its
    // link. A row whose id is already stored is not written again: stored is then false and
    // the result Ok (the id decides, so an outbox replayed twice writes each row once).
    virtual CStoreResult AppendMeasurement(CStudyMeasurement& row, bool& stored) = 0;
    virtual CStoreResult AppendEvent(CStudyEvent& row, bool& stored) = 0;

    // The measurements of one monitor at one PC taken in [fromUtcMs, toUtcMs), with the
    // events on them and on their sets, and that monitor's new-set events in the range.
    virtual CStoreResult ReadMonitorRows(const std::string& host, int device,
                                         std::int64_t fromUtcMs, std::int64_t toUtcMs,
                                         CStudyRows& out) = 0;
    // Every measurement of a study (from every PC and monitor), with every event whose
    // study is that study or whose target is one of its measurements or sets.
    virtual CStoreResult ReadStudy(const std::string& study, CStudyRows& out) = 0;
    // What a study's reading at mark lacks, in one transaction, and mark moved past it. A
    // fresh mark: what ReadStudy gives. Otherwise the study's measurements added since, every
    // event added since (of any study: the caller keeps those that concern its study), and
    // the events added before that target a measurement or set of those new measurements, each
    // part in ReadStudy's order. An engine that cannot says so with a failure (the caller
    // then reads the whole study).
    virtual CStoreResult ReadStudySince(const std::string& study, CStudyReadMark& mark,
                                        CStudyRows& out) {
        (void)study;
        (void)mark;
        out = {};
        return {EStoreStatus::IoError, "reading a study in parts is not supported"};
    }
    // The study numbers that have measurements, sorted ("" when some have none).
    virtual CStoreResult ListStudies(std::vector<std::string>& out) = 0;
    // Every measurement and event of the store.
    virtual CStoreResult ReadAll(CStudyRows& out) = 0;
    // Every row, chain by chain (origins in sorted order), each chain in seq order. visit
    // returns false to stop.
    virtual CStoreResult WalkChains(const std::function<bool(const CChainRow&)>& visit) = 0;
    // The last row of origin's chain: its seq (0 when the chain is empty) and its hash in
    // rowHash (the chain start when empty).
    virtual CStoreResult ChainHead(const std::string& origin, CChainLink& head) = 0;
    // Up to limit rows of origin's chain after afterSeq, in seq order.
    virtual CStoreResult ReadChain(const std::string& origin, std::int64_t afterSeq, int limit,
                                   std::vector<CChainItem>& out) = 0;
};
