#pragma once
// The hash chain: each row's canonical content (every field, its place in the chain and the
// hash of the row before it), and its SHA-256. Any engine computes the same hashes, so a
// row keeps its hash wherever it is copied to.
#include <string>

#include "study/study_record.h"

// The prevHash of a chain's first row.
extern const std::string kChainStart;

// The canonical content: a tag line, then one "name=length:value" line per field in a fixed
// order; a length prefix makes it unambiguous whatever a text holds. A field added in a later
// schema version enters only when it is set, so a row written before keeps its hash.
std::string CanonicalMeasurement(const CStudyMeasurement& row);
std::string CanonicalEvent(const CStudyEvent& row);
std::string MeasurementHash(const CStudyMeasurement& row);
std::string EventHash(const CStudyEvent& row);
