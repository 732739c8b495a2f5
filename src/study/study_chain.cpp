/*
 * Turns a measurement or an event into one exact text and hashes that text with SHA-256. The text
 * includes the previous row's hash, so altering an early row changes its hash and no longer
 * matches what the next row recorded. Field names, their order and the tag lines are all hashed:
 * changing any of them changes the hash of rows already stored.
 */
#include "study/study_chain.h"

#include "study/sha256.h"

// As long as a SHA-256 in hex, so a first row's prev_hash has the same form as later ones.
const std::string kChainStart(64, '0');

namespace {

// Appends "animal=2:R7" and a newline for the value R7. The length counts bytes, not characters,
// so a newline or "=" inside a comment cannot pass for another field.
void Field(std::string& out, const char* name, const std::string& value) {
    out += name;
    out += '=';
    out += std::to_string(value.size());
    out += ':';
    out += value;
    out += '\n';
}

// Numbers are hashed as decimal text, so 120 becomes "sbp=3:120" whatever integer type an engine
// stores.
void Field(std::string& out, const char* name, long long value) {
    Field(out, name, std::to_string(value));
}

// The link must be filled in before hashing. The row's own hash is left out, since it is the
// result.
void Link(std::string& out, const CChainLink& link) {
    Field(out, "origin", link.origin);
    Field(out, "seq", static_cast<long long>(link.seq));
    Field(out, "prev_hash", link.prevHash);
}

} // namespace

std::string CanonicalMeasurement(const CStudyMeasurement& m) {
    std::string out = "tenvra-study measurement 1\n";
    out.reserve(512);
    Link(out, m.link);
    Field(out, "id", m.id);
    Field(out, "host", m.host);
    Field(out, "os_user", m.user);
    Field(out, "device", m.device);
    Field(out, "device_version", m.deviceVersion);
    Field(out, "utc_ms", static_cast<long long>(m.utcMs));
    Field(out, "utc_offset_min", m.utcOffsetMin);
    Field(out, "monitor_stamp", m.stamp);
    Field(out, "animal", m.animal);
    Field(out, "study", m.study);
    Field(out, "weight", m.weight);
    Field(out, "sex_age", m.sexAge);
    Field(out, "comment", m.comment);
    Field(out, "sbp", m.sbp);
    Field(out, "mbp", m.mbp);
    Field(out, "dbp", m.dbp);
    Field(out, "pulse_rate", m.rate);
    Field(out, "error_code", m.error);
    Field(out, "kept", m.kept ? 1 : 0);
    Field(out, "saved", m.saved ? 1 : 0);
    Field(out, "data_file", m.dataFile);
    Field(out, "data_sha256", m.dataSha256);
    Field(out, "set_id", m.setId);
    Field(out, "preliminary", m.preliminary ? 1 : 0);
    // Fields added later count only when set, so that rows written before keep their hash.
    if (m.number != 0) {
        // Version 3 gives existing rows the column default 0, which adds no line here; 12 adds
        // "monitor_number=2:12".
        Field(out, "monitor_number", m.number);
    }
    return out;
}

std::string CanonicalEvent(const CStudyEvent& e) {
    // The tag differs from a measurement's, so the two kinds of row never share a canonical text.
    std::string out = "tenvra-study event 1\n";
    out.reserve(256);
    Link(out, e.link);
    Field(out, "id", e.id);
    Field(out, "host", e.host);
    Field(out, "os_user", e.user);
    Field(out, "device", e.device);
    Field(out, "utc_ms", static_cast<long long>(e.utcMs));
    Field(out, "utc_offset_min", e.utcOffsetMin);
    Field(out, "kind", e.kind);
    Field(out, "study", e.study);
    Field(out, "target", e.target);
    Field(out, "value", e.value);
    Field(out, "reason", e.reason);
    return out;
}

std::string MeasurementHash(const CStudyMeasurement& row) {
    return Sha256Hex(CanonicalMeasurement(row));
}

std::string EventHash(const CStudyEvent& row) {
    return Sha256Hex(CanonicalEvent(row));
}
