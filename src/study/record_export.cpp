/*
 * Turns the rows of a study record into one CSV text, a header line and then a line per
 * measurement. A first pass over the events notes the newest exclusion or inclusion of each
 * target, and the later file saves are gathered from the same events. The loop over the
 * measurements then joins both to each row. It works from the rows it is given, so an event left
 * out of them is missing from the table too.
 */
#include "study/record_export.h"

#include <map>

#include "data/csv_text.h"
#include "platform/escaped_bytes.h"
#include "study/study_files.h"
#include "study/study_time.h"

namespace {

std::string Flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

std::string StudyRecordCsv(const CStudyRows& rows) {
    // The latest exclusion or inclusion of each measurement: events come in the order made.
    std::map<std::string, const CStudyEvent*> latest;
    for (const CStudyEvent& e : rows.events) {
        if (e.kind == STUDY_EVENT_EXCLUDE || e.kind == STUDY_EVENT_INCLUDE) {
            // A later event for the same target replaces the pointer to the earlier one, so
            // exclude, include, exclude ends as excluded. The pointers lead into rows.events,
            // which must stay unchanged while the map is in use.
            latest[e.target] = &e;
        }
    }
    const auto laterSaves = LaterSaves(rows.events);
    // The names here and the values in the loop below are matched by position alone, 33 of each. A
    // new column has to go in at the same place in both lists, or the values after it land under
    // the wrong names.
    std::string out = CsvRow({"id",
                              "date",
                              "time",
                              "utc_offset_min",
                              "pc_time",
                              "monitor_time",
                              "monitor_number",
                              "host",
                              "os_user",
                              "device",
                              "device_version",
                              "animal",
                              "study",
                              "weight",
                              "sex_age",
                              "comment",
                              "sbp",
                              "mbp",
                              "dbp",
                              "pulse_rate",
                              "error_code",
                              "kept",
                              "saved",
                              "data_file",
                              "data_sha256",
                              "data_file_saved_later",
                              "set_id",
                              "preliminary",
                              "excluded",
                              "exclusion_reason",
                              "exclusion_by",
                              "exclusion_time",
                              "row_hash"});
    for (const CStudyMeasurement& m : rows.measurements) {
        const auto found = latest.find(m.id);
        const CStudyEvent* e = found != latest.end() ? found->second : nullptr;
        // An inclusion also leaves e set, so a measurement excluded and then included again has 0
        // in the excluded column but still shows the reason, user and time of the inclusion. With
        // no such event the flag is 0 and those three columns are empty.
        const bool excluded = e != nullptr && e->kind == STUDY_EVENT_EXCLUDE;
        // A file saved after the row was written is the measurement's file, with that time.
        const CRecordedFile file = RecordedFileOf(m, laterSaves);
        out += CsvRow({m.id,
                       IsoDate(m.utcMs, m.utcOffsetMin),
                       IsoTime(m.utcMs, m.utcOffsetMin),
                       std::to_string(m.utcOffsetMin),
                       IsoDateTime(m.utcMs, m.utcOffsetMin),
                       StampIso(m.stamp),
                       m.number != 0 ? std::to_string(m.number) : "",
                       m.host,
                       m.user,
                       std::to_string(m.device),
                       m.deviceVersion,
                       m.animal,
                       m.study,
                       m.weight,
                       m.sexAge,
                       m.comment,
                       CsvNumber(m.sbp),
                       CsvNumber(m.mbp),
                       CsvNumber(m.dbp),
                       CsvNumber(m.rate),
                       std::to_string(m.error),
                       Flag(m.kept),
                       Flag(!file.path.empty()),
                       PrintableUtf8(file.path), // a name need not be UTF-8: reversible
                       file.sha256,
                       file.savedBy != nullptr
                           ? IsoDateTime(file.savedBy->utcMs, file.savedBy->utcOffsetMin)
                           : "",
                       m.setId,
                       Flag(m.preliminary),
                       Flag(excluded),
                       e != nullptr ? e->reason : "",
                       e != nullptr ? e->user : "",
                       e != nullptr ? IsoDateTime(e->utcMs, e->utcOffsetMin) : "",
                       m.link.rowHash});
    }
    return out;
}
