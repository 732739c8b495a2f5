// tenvra-dump: a measurement's data file as text, for analysis in R, Python or a spreadsheet.
//   tenvra-dump FILE...         a short summary of each file
//   tenvra-dump --csv FILE...   index,press_counts,press_mmHg,osc,envelope and 4000 rows
//   tenvra-dump --json FILE...  one JSON object per file, one per line
// A file that cannot be read is named on stderr; the others are still dumped. Output that
// cannot be written (a full disk, a closed stdout) ends the run with a message and status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/printable.h"
#include "data/data_file.h"
#include "data/measure_result.h"
#include "data/osc_analysis.h"

namespace {

enum class Format { Summary, Csv, Json };

// Every write to stdout goes through here, so a full disk or a closed pipe is noticed; the
// errno of the first failure is kept.
int g_outputError = 0;

void Emit(const std::string& text) {
    if (g_outputError == 0 && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        g_outputError = errno != 0 ? errno : EIO;
    }
}

bool FlushOutput() {
    if (g_outputError == 0 && std::fflush(stdout) != 0) {
        g_outputError = errno != 0 ? errno : EIO;
    }
    if (g_outputError != 0) {
        std::fprintf(stderr, "tenvra-dump: cannot write the output: %s\n",
                     std::strerror(g_outputError));
        return false;
    }
    return true;
}

void Usage() {
    std::fprintf(stderr, "usage: tenvra-dump [--csv | --json] FILE...\n"
                         "Prints each data file as a summary, as CSV rows or as a JSON object.\n");
}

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
    int mmHg = HalfToUnit(counts);
    return mmHg == -1 ? std::string("---") : std::to_string(mmHg) + " mmHg";
}

void PrintSummary(const std::string& path, const CDataFileContent& c) {
    int marks = 0;
    while (marks < DATA_PULSE_MARKS && c.pulseMarks[marks] != 0) {
        ++marks;
    }
    Emit(Printable(path) + "\n");
    Emit("  date         " + Printable(c.date) + "\n");
    Emit("  time         " + Printable(c.time) + "\n");
    Emit("  animal       " + Printable(c.animal) + "\n");
    Emit("  SBP          " + PressureText(c.sbp) + "\n");
    Emit("  MBP          " + PressureText(c.mbp) + "\n");
    Emit("  DBP          " + PressureText(c.dbp) + "\n");
    Emit("  pulse marks  " + std::to_string(marks) + "\n");
}

void PrintCsv(const CDataFileContent& c, const std::int16_t* envelope) {
    std::string out = "index,press_counts,press_mmHg,osc,envelope\n";
    char row[96];
    for (int i = 0; i < DATA_FILE_SAMPLES; ++i) {
        // counts x 0.5 is a whole or half number: "%.1f" shows it exactly.
        int n = std::snprintf(row, sizeof row, "%d,%d,%.1f,%d,", i, c.press[i], c.press[i] * 0.5,
                              c.osc[i]);
        out.append(row, static_cast<std::size_t>(n));
        if (envelope[i] != ENVELOPE_NONE) {
            out += std::to_string(envelope[i]);
        }
        out += '\n';
    }
    Emit(out);
}

void PrintJson(const CDataFileContent& c, const std::int16_t* envelope) {
    std::string out = "{";
    auto key = [&out](const char* name) {
        if (out.size() > 1) {
            out += ',';
        }
        out += '"';
        out += name;
        out += "\":";
    };
    key("date");
    out += JsonText(c.date);
    key("time");
    out += JsonText(c.time);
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
    for (int i = 0; i < DATA_FILE_SAMPLES; ++i) {
        if (i) {
            out += ',';
        }
        out += envelope[i] == ENVELOPE_NONE ? std::string("null") : std::to_string(envelope[i]);
    }
    out += "]}\n";
    Emit(out);
}

} // namespace

int main(int argc, char** argv) {
    static_assert(DATA_FILE_SAMPLES == ANALYSIS_SAMPLES);
    Format format = Format::Summary;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--csv") == 0) {
            format = Format::Csv;
        } else if (std::strcmp(argv[first], "--json") == 0) {
            format = Format::Json;
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            Usage();
            return 2;
        }
    }
    if (first >= argc) {
        Usage();
        return 2;
    }

    if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        std::fprintf(stderr, "tenvra-dump: cannot write the output: standard output is closed\n");
        return 1;
    }

    int failed = 0;
    COscAnalysis analysis;
    for (int i = first; i < argc && g_outputError == 0; ++i) {
        std::string path = argv[i];
        CDataFileContent content;
        std::string error;
        if (!ReadDataFile(path, content, error)) {
            std::fflush(stdout); // keep stdout and stderr in order; failures show at the end
            std::fprintf(stderr, "tenvra-dump: %s: %s\n", Printable(path).c_str(), error.c_str());
            ++failed;
            continue;
        }
        // The file carries no error code: analyse it as a good measurement.
        analysis.Run(content.press.data(), content.osc.data(), 0);
        switch (format) {
        case Format::Summary:
            PrintSummary(path, content);
            break;
        case Format::Csv:
            PrintCsv(content, analysis.Envelope());
            break;
        case Format::Json:
            PrintJson(content, analysis.Envelope());
            break;
        }
    }
    if (!FlushOutput()) {
        return 1;
    }
    return failed ? 1 : 0;
}
