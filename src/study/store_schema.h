#pragma once
// What both engines of the study record share of its schema: the steps after the first
// (whose tables and triggers each engine writes in its own dialect) and the column lists
// every insert and select names, so that a column is added in one place.
#include <cstddef>
#include <iterator>

struct CSchemaStep {
    const char* const* statements;
    std::size_t count;
};

// Version 2: the indexes a study's reading and the event lookups by study use.
inline constexpr const char* kSchemaVersion2[] = {
    "CREATE INDEX measurements_study ON measurements (study, utc_ms)",
    "CREATE INDEX events_study ON events (study)",
};

// Version 3: the monitor's measurement number, as the history shows it.
inline constexpr const char* kSchemaVersion3[] = {
    "ALTER TABLE measurements ADD COLUMN monitor_number INTEGER NOT NULL DEFAULT 0",
};

// Version 4: the data file's path kept as its escape (study/stored_path.h) is marked 1.
inline constexpr const char* kSchemaVersion4[] = {
    "ALTER TABLE measurements ADD COLUMN data_file_escaped INTEGER NOT NULL DEFAULT 0",
};

inline constexpr const char* kMeasurementColumns =
    "id, origin, seq, prev_hash, row_hash, host, os_user, device, device_version, utc_ms,"
    " utc_offset_min, monitor_stamp, animal, study, weight, sex_age, comment, sbp, mbp, dbp,"
    " pulse_rate, error_code, kept, saved, data_file, data_sha256, set_id, preliminary,"
    " monitor_number, data_file_escaped";
inline constexpr int kMeasurementColumnCount = 30;
inline constexpr const char* kEventColumns =
    "id, origin, seq, prev_hash, row_hash, host, os_user, device, utc_ms, utc_offset_min,"
    " kind, study, target, value, reason";
inline constexpr int kEventColumnCount = 15;
