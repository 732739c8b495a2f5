/*
 * Recomputes the hashes of a study record and collects the outcome in a report. VerifyStudyRecord
 * passes a visitor to the store's chain walk and carries the expected row number and the previous
 * hash from one call to the next, so it depends on rows arriving chain by chain in ascending
 * number. The first break fills in the problem text and ends the walk, and Summary puts the report
 * into one line.
 */
#include "study/record_verify.h"

#include <sys/stat.h>

#include "platform/escaped_bytes.h"
#include "study/sha256.h"
#include "study/study_chain.h"
#include "study/study_files.h"
#include "study/study_store.h"
#include "study/study_time.h"

namespace {

// One of the two pointers in row has to be set: with measurement null, event must not be.
std::string Describe(const CChainRow& row) {
    if (row.measurement != nullptr) {
        const CStudyMeasurement& m = *row.measurement;
        return "measurement " + m.id + " (chain row " + std::to_string(m.link.seq) + ", animal " +
               (m.animal.empty() ? std::string("(none)") : m.animal) + ", " +
               IsoDate(m.utcMs, m.utcOffsetMin) + " " + IsoTime(m.utcMs, m.utcOffsetMin) +
               IsoOffset(m.utcOffsetMin) + ", monitor " + std::to_string(m.device) + " at " +
               m.host + ")";
    }
    const CStudyEvent& e = *row.event;
    return "event " + e.id + " (chain row " + std::to_string(e.link.seq) + ", " + e.kind + " of " +
           e.target + ", " + IsoDate(e.utcMs, e.utcOffsetMin) + " " +
           IsoTime(e.utcMs, e.utcOffsetMin) + IsoOffset(e.utcOffsetMin) + ", by " + e.user +
           " at " + e.host + ")";
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Ten matching files and two that were not found, in a single chain, end as "in 1 chain, every
// hash matches; 10 data files match their hashes, 2 not found."
std::string CVerifyReport::Summary() const {
    if (!ok) {
        return "BROKEN: " + problem;
    }
    std::string text = "OK: " + std::to_string(measurements) + " measurements and " +
                       std::to_string(events) + " events in " + std::to_string(chains) +
                       (chains == 1 ? " chain" : " chains") + ", every hash matches; " +
                       std::to_string(filesChecked) + " data files match their hashes";
    if (filesMissing != 0) {
        text += ", " + std::to_string(filesMissing) + " not found";
    }
    return text + ".";
}

CVerifyReport VerifyStudyRecord(IStudyStore& store) {
    CVerifyReport report;
    std::string origin;
    std::int64_t expectSeq = 1;
    std::string prev = kChainStart;
    const CStoreResult read = store.WalkChains([&](const CChainRow& row) {
        const CChainLink& link =
            row.measurement != nullptr ? row.measurement->link : row.event->link;
        // The count of chains is tested too because origin starts empty: a first row whose own
        // origin is empty would otherwise not open a chain.
        if (link.origin != origin || report.chains == 0) {
            origin = link.origin;
            expectSeq = 1;
            prev = kChainStart;
            report.chains += 1;
        }
        const std::string hash =
            row.measurement != nullptr ? MeasurementHash(*row.measurement) : EventHash(*row.event);
        auto fail = [&](const std::string& what) {
            report.ok = false;
            report.problem = Describe(row) + " in chain " + origin + ": " + what;
            return false;
        };
        // The number is tested before the hash link so that a gap is reported as a gap. If 4 is
        // expected and 7 arrives, rows 4 to 6 are missing; if 3 arrives, it comes twice.
        if (link.seq != expectSeq) {
            return fail(link.seq > expectSeq
                            ? "chain rows " + std::to_string(expectSeq) + " to " +
                                  std::to_string(link.seq - 1) + " are missing"
                            : "its chain row number " + std::to_string(link.seq) + " comes twice");
        }
        if (link.prevHash != prev) {
            return fail("it does not link to the row before it (the row before was changed or "
                        "removed)");
        }
        if (link.rowHash != hash) {
            return fail("its content was changed after it was written (recorded hash " +
                        link.rowHash + ", content hash " + hash + ")");
        }
        // A data file named by the row itself or by a later save's event.
        auto checkFile = [&](const std::string& path, const std::string& recorded) {
            std::string fileHash;
            int error = 0;
            // A file that is absent, not regular or unreadable adds to filesMissing and the walk
            // goes on; a differing hash is a break. A file named by both a measurement and a later
            // save is counted for each.
            if (!IsFile(path) || !Sha256File(path, fileHash, error)) {
                report.filesMissing += 1;
                return true;
            }
            if (fileHash != recorded) {
                return fail("its data file " + PrintableUtf8(path) +
                            " was changed after it was written (recorded hash " + recorded +
                            ", file's hash " + fileHash + ")");
            }
            report.filesChecked += 1;
            return true;
        };
        if (row.measurement != nullptr) {
            report.measurements += 1;
            const CStudyMeasurement& m = *row.measurement;
            if (m.saved && !m.dataFile.empty() && !checkFile(m.dataFile, m.dataSha256)) {
                return false;
            }
        } else {
            report.events += 1;
            std::string recorded, path;
            if (row.event->kind == STUDY_EVENT_FILE_SAVED &&
                ParseSavedFileValue(row.event->value, recorded, path) &&
                !checkFile(path, recorded)) {
                return false;
            }
        }
        // By now the recorded hash equals the recomputed one, so the next row is compared with a
        // verified hash.
        prev = link.rowHash;
        expectSeq += 1;
        return true;
    });
    // A break the visitor has already found is kept in preference to a read error.
    if (!read.Ok() && report.ok) {
        report.ok = false;
        report.problem = read.message;
    }
    return report;
}
