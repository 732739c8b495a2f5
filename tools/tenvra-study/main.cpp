// tenvra-study: the study record's companion tool.
//   tenvra-study verify [--store PATH]   the hash chains and the data files' hashes
//   tenvra-study export [--store PATH] [--output FILE]   one CSV row per measurement
// Without --store, the user's own store (the one the program writes for real monitors).
// Exit status: 0 verified or exported; 1 a break was found or the store cannot be read;
// 2 wrong arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "study/record_export.h"
#include "study/record_verify.h"
#include "study/sqlite_store.h"
#include "study/study_paths.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: tenvra-study verify [--store PATH]\n"
                         "       tenvra-study export [--store PATH] [--output FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::printf("usage: tenvra-study verify [--store PATH]\n"
                    "       tenvra-study export [--store PATH] [--output FILE]\n");
        return 0;
    }
    if (command == "--version") {
        std::printf("tenvra-study %s\n", TENVRA_VERSION);
        return 0;
    }
    std::string store = DefaultStudyStorePath(false);
    std::string output;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--store" && i + 1 < argc) {
            store = argv[++i];
        } else if (arg == "--output" && i + 1 < argc && command == "export") {
            output = argv[++i];
        } else {
            return Usage();
        }
    }
    if (command != "verify" && command != "export") {
        return Usage();
    }
    CSqliteOpenOptions options;
    options.readOnly = true;
    options.create = false;
    CStoreResult result;
    auto opened = OpenSqliteStore(store, result, options);
    if (!opened) {
        std::fprintf(stderr, "tenvra-study: %s\n", result.message.c_str());
        return 1;
    }
    if (command == "verify") {
        const CVerifyReport report = VerifyStudyRecord(*opened);
        std::printf("%s\n", report.Summary().c_str());
        return report.ok ? 0 : 1;
    }
    CStudyRows rows;
    result = opened->ReadAll(rows);
    if (!result.Ok()) {
        std::fprintf(stderr, "tenvra-study: %s\n", result.message.c_str());
        return 1;
    }
    const std::string csv = StudyRecordCsv(rows);
    if (output.empty()) {
        if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tenvra-study: cannot write the export: %s\n",
                         std::strerror(errno));
            return 1;
        }
        return 0;
    }
    const int error = WriteFileAtomic(output, csv.data(), csv.size());
    if (error != 0) {
        std::fprintf(stderr, "tenvra-study: cannot write %s: %s\n", output.c_str(),
                     std::strerror(error));
        return 1;
    }
    std::fprintf(stderr, "tenvra-study: %zu measurements exported to %s\n",
                 rows.measurements.size(), output.c_str());
    return 0;
}
