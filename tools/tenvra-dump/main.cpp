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
#include "data/osc_analysis.h"
#include "dump_format.h"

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
            Emit(SummaryText(path, content));
            break;
        case Format::Csv:
            Emit(CsvText(content, analysis.Envelope()));
            break;
        case Format::Json:
            Emit(JsonObject(content, analysis.Envelope()));
            break;
        }
    }
    if (!FlushOutput()) {
        return 1;
    }
    return failed ? 1 : 0;
}
