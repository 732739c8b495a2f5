// tenvra-dump: a measurement's data file as text, for analysis in R, Python or a spreadsheet.
//   tenvra-dump FILE...         a short summary of each file
//   tenvra-dump --csv FILE...   index,press_counts,press_mmHg,osc,envelope and 4000 rows
//   tenvra-dump --json FILE...  one JSON object per file, one per line
//   tenvra-dump --summary FILE_OR_FOLDER...
//                               one CSV row per data file (path, date, time, animal texts,
//                               SBP, MBP, DBP), folders walked recursively in path order
// A file that cannot be read is named on stderr; the others are still dumped. Output that
// cannot be written (a full disk, a closed stdout) ends the run with a message and status 1.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "common/printable.h"
#include "data/data_file.h"
#include "data/osc_analysis.h"
#include "dump_format.h"

namespace {

enum class Format { Summary, Csv, Json, StudyCsv };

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
                         "       tenvra-dump --summary FILE_OR_FOLDER...\n"
                         "Prints each data file as a summary, as CSV rows or as a JSON object;\n"
                         "--summary prints one CSV row per data file, folders included.\n");
}

void Failure(const std::string& path, const std::string& reason) {
    std::fflush(stdout); // keep stdout and stderr in order; failures show at the end
    std::fprintf(stderr, "tenvra-dump: %s: %s\n", Printable(path).c_str(), reason.c_str());
}

// Every regular file below folder, in byte order of the paths. Links to folders are not
// followed (a link back up would never end); a folder that cannot be read is named and
// counted as a failure, and the walk goes on with the rest.
void WalkFolder(const std::filesystem::path& folder, std::vector<std::string>& files,
                int& failed) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files_here, folders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_symlink(typeError) ? false : it->is_directory(typeError)) {
            folders.push_back(it->path());
        } else if (it->is_regular_file(typeError)) {
            files_here.push_back(it->path());
        }
    }
    if (ec) {
        Failure(folder.string(), "cannot read the folder: " + ec.message());
        ++failed;
    }
    std::vector<fs::path> all = files_here;
    all.insert(all.end(), folders.begin(), folders.end());
    std::sort(all.begin(), all.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& p : all) {
        if (std::find(folders.begin(), folders.end(), p) != folders.end()) {
            WalkFolder(p, files, failed);
        } else {
            files.push_back(p.string());
        }
    }
}

// The files named, a named folder replaced by the files below it, so the same study gives
// the same rows on every machine.
std::vector<std::string> StudyFiles(char** names, int count, int& failed) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        std::error_code ec;
        if (std::filesystem::is_directory(names[i], ec)) {
            WalkFolder(names[i], files, failed);
        } else {
            files.push_back(names[i]); // the reader says what is wrong with it
        }
    }
    return files;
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
        } else if (std::strcmp(argv[first], "--summary") == 0) {
            format = Format::StudyCsv;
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
    std::vector<std::string> paths;
    if (format == Format::StudyCsv) {
        paths = StudyFiles(argv + first, argc - first, failed);
        Emit(StudyCsvHeader());
    } else {
        paths.assign(argv + first, argv + argc);
    }
    COscAnalysis analysis;
    for (std::size_t i = 0; i < paths.size() && g_outputError == 0; ++i) {
        const std::string& path = paths[i];
        CDataFileContent content;
        std::string error;
        if (!ReadDataFile(path, content, error)) {
            Failure(path, error);
            ++failed;
            continue;
        }
        if (format == Format::StudyCsv) {
            Emit(StudyCsvRow(path, content));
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
        case Format::StudyCsv:
            break;
        }
    }
    if (!FlushOutput()) {
        return 1;
    }
    return failed ? 1 : 0;
}
