/*
 * Turns one decoded data file into text in four forms: a row for a CSV of many studies, a short
 * summary for a person, a CSV of the samples, and a JSON object. The functions share no state;
 * each returns a new string. Stored text is treated to suit its target: JSON escapes for the
 * object, \xNN for the summary, UTF-8 without control characters for the study row. The two sample
 * forms also take an envelope from the caller, in which ENVELOPE_NONE marks samples without a
 * value.
 */
#include "dump_format.h"

#include <cstdio>

#include "common/printable.h"
#include "data/csv_text.h"
#include "data/iso_date.h"
#include "data/measure_result.h"
#include "data/monitor_text.h"
#include "data/osc_analysis.h"
#include "device/packets.h"

namespace {

// Bytes above 0x7F are taken as Latin-1, so the output is always valid JSON.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", ch);
            out += hex;
        }
    }
    return out + "\"";
}

template <typename Array> void JsonArray(std::string& out, const Array& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) {
            out += ',';
        }
        out += std::to_string(values[i]);
    }
    out += ']';
}

std::string PressureText(int counts) {
    // A -1 from HalfToUnit shows as dashes here, while JsonObject prints the -1 itself.
    int mmHg = HalfToUnit(counts);
    return mmHg == -1 ? std::string("---") : std::to_string(mmHg) + " mmHg";
}

std::string NoControls(std::string text) {
    for (char& ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) {
            ch = '?';
        }
    }
    return text;
}

std::string StudyText(const std::string& bytes) {
    // Control bytes become '?' one for one before the conversion, so a stored line break cannot
    // split a CSV row.
    return MonitorToUtf8(NoControls(bytes));
}

// The ISO form, or what the file holds with a word that it is no date or time.
std::string DateOrStored(const std::string& iso, const std::string& stored) {
    return iso.empty() ? "(not valid: \"" + Printable(stored) + "\")" : iso;
}

// A JSON string, or null when there is none.
std::string JsonTextOrNull(const std::string& text) {
    return text.empty() ? std::string("null") : JsonText(text);
}

} // namespace

std::string StudyCsvHeader() {
    // StudyCsvRow must give its twelve cells in this same order; nothing checks the two against
    // each other.
    return CsvRow({"path", "date", "time", "animal", "study", "weight", "sex_age", "comment", "sbp",
                   "mbp", "dbp", "monitor_date_time"});
}

std::string StudyCsvRow(const std::string& path, const CDataFileContent& c) {
    // The path keeps its well-formed UTF-8, while the study fields are converted from the
    // monitor's text. A date or time that is not valid has an empty ISO form; the last column
    // still holds the stored words.
    return CsvRow({PrintableUtf8(path), IsoDateOfFileDate(c.date), IsoTimeOfFileTime(c.time),
                   StudyText(c.animal), StudyText(c.study), StudyText(c.weight),
                   StudyText(c.sexAge), StudyText(c.comment), CsvNumber(HalfToUnit(c.sbp)),
                   CsvNumber(HalfToUnit(c.mbp)), CsvNumber(HalfToUnit(c.dbp)),
                   StudyText(c.date + " " + c.time)});
}

std::string SummaryText(const std::string& path, const CDataFileContent& c) {
    int marks = 0;
    // The list ends at its first zero: 300, 375, 0 counts 2. The bound is tested first, so a full
    // list is not read past its end.
    while (marks < DATA_PULSE_MARKS && c.pulseMarks[marks] != 0) {
        ++marks;
    }
    return Printable(path) + "\n" + "  date         " +
           DateOrStored(IsoDateOfFileDate(c.date), c.date) + "\n" + "  time         " +
           DateOrStored(IsoTimeOfFileTime(c.time), c.time) + "\n" + "  animal       " +
           Printable(c.animal) + "\n" + "  SBP          " + PressureText(c.sbp) + "\n" +
           "  MBP          " + PressureText(c.mbp) + "\n" + "  DBP          " +
           PressureText(c.dbp) + "\n" + "  pulse marks  " + std::to_string(marks) + "\n";
}

std::string CsvText(const CDataFileContent& c, const std::int16_t* envelope) {
    // CR LF like every other CSV of the program; the rows end with the recording.
    std::string out = "index,time_s,press_counts,press_mmHg,osc,envelope\r\n";
    // The last index written, not a count: envelope needs at least end + 1 entries.
    const int end = RecordingEnd(c);
    char row[112];
    for (int i = 0; i <= end; ++i) {
        // counts x 0.5 is a whole or half number and i / 250 has at most three decimals:
        // "%.1f" and "%.3f" show them exactly.
        int n = std::snprintf(row, sizeof row, "%d,%.3f,%d,%.1f,%d,", i,
                              static_cast<double>(i) / MONITOR_SAMPLE_RATE, c.press[i],
                              c.press[i] * 0.5, c.osc[i]);
        // With i = 125, press 241 and osc 7 the row is "125,0.500,241,120.5,7,". Its last comma
        // opens the envelope cell, which stays empty for ENVELOPE_NONE.
        out.append(row, static_cast<std::size_t>(n));
        if (envelope[i] != ENVELOPE_NONE) {
            out += std::to_string(envelope[i]);
        }
        out += "\r\n";
    }
    return out;
}

std::string JsonObject(const CDataFileContent& c, const std::int16_t* envelope) {
    std::string out = "{";
    auto key = [&out](const char* name) {
        // No comma before the first name: at that point out holds just the opening brace.
        if (out.size() > 1) {
            out += ',';
        }
        out += '"';
        out += name;
        out += "\":";
    };
    key("date");
    out += JsonTextOrNull(IsoDateOfFileDate(c.date));
    key("time");
    out += JsonTextOrNull(IsoTimeOfFileTime(c.time));
    key("monitorDateTime");
    out += JsonText(c.date + " " + c.time);
    key("animal");
    out += JsonText(c.animal);
    key("study");
    out += JsonText(c.study);
    key("weight");
    out += JsonText(c.weight);
    key("sexAge");
    out += JsonText(c.sexAge);
    key("comment");
    out += JsonText(c.comment);
    struct {
        const char* name;
        int value;
    } numbers[] = {{"store", c.store},
                   {"extraByte", c.extraByte},
                   {"sbp", c.sbp},
                   {"dbp", c.dbp},
                   {"mbp", c.mbp},
                   {"mark1", c.mark1},
                   {"mark2", c.mark2},
                   {"extra", c.extra},
                   {"sbpMmHg", HalfToUnit(c.sbp)},
                   {"dbpMmHg", HalfToUnit(c.dbp)},
                   {"mbpMmHg", HalfToUnit(c.mbp)}};
    for (const auto& n : numbers) {
        key(n.name);
        out += std::to_string(n.value);
    }
    key("pulseMarks");
    JsonArray(out, c.pulseMarks);
    key("press");
    JsonArray(out, c.press);
    key("osc");
    JsonArray(out, c.osc);
    key("envelope");
    out += '[';
    // Runs over all DATA_FILE_SAMPLES entries, unlike CsvText, so envelope must be that long. A
    // null keeps the later values at their own index.
    for (int i = 0; i < DATA_FILE_SAMPLES; ++i) {
        if (i) {
            out += ',';
        }
        out += envelope[i] == ENVELOPE_NONE ? std::string("null") : std::to_string(envelope[i]);
    }
    // Line breaks inside strings are escaped, so this newline is the only one and each object
    // takes one line.
    out += "]}\n";
    return out;
}
