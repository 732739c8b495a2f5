// tenvra-study: the study record's companion tool.
//   tenvra-study verify [--store ADDRESS]   the hash chains and the data files' hashes
//   tenvra-study export [--store ADDRESS] [--output FILE]   one CSV row per measurement
//   tenvra-study init --store SERVER [--pc-role NAME] [--reader-role NAME]
//                                           a lab server's schema, roles and grants
// ADDRESS is a store file's path ("sqlite:PATH" too) or a lab server (a "postgresql://"
// URI or a libpq connection string). Without --store, the user's own store (the one the
// program writes for real monitors).
// Exit status: 0 verified, exported or made; 1 a break was found or the store cannot be
// used; 2 wrong arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "study/record_export.h"
#include "study/record_verify.h"
#include "study/pg_store.h"
#include "study/sqlite_store.h"
#include "study/store_address.h"
#include "study/study_paths.h"

namespace {

constexpr const char* kUsage =
    "usage: tenvra-study verify [--store ADDRESS]\n"
    "       tenvra-study export [--store ADDRESS] [--output FILE]\n"
    "       tenvra-study init --store SERVER [--pc-role NAME] [--reader-role NAME]\n"
    "ADDRESS: a store file (PATH or sqlite:PATH) or a lab server (postgresql://HOST/DB or\n"
    "a libpq connection string such as \"service=labstore\"); a password never goes in it:\n"
    "use the password file ~/.pgpass, a service file, a client certificate or Kerberos.\n";

// Opens the store the address names for reading: a file never written, a server as is.
std::unique_ptr<IStudyStore> OpenForReading(const std::string& text, CStoreResult& result) {
    CStoreAddress address;
    std::string error;
    if (!ParseStoreAddress(text, address, error)) {
        result.status = EStoreStatus::BadAddress;
        result.message = error;
        return nullptr;
    }
    if (address.kind == EStoreKind::Postgres) {
        return OpenPgStore(address.target, result);
    }
    CSqliteOpenOptions options;
    options.readOnly = true;
    options.create = false;
    return OpenSqliteStore(address.target, result, options);
}

int Usage() {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::printf("%s", kUsage);
        return 0;
    }
    if (command == "--version") {
        std::printf("tenvra-study %s\n", TENVRA_VERSION);
        return 0;
    }
    std::string store = DefaultStudyStorePath(false);
    bool storeGiven = false;
    std::string output;
    CPgInitOptions roles;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--store" && i + 1 < argc) {
            store = argv[++i];
            storeGiven = true;
        } else if (arg == "--output" && i + 1 < argc && command == "export") {
            output = argv[++i];
        } else if (arg == "--pc-role" && i + 1 < argc && command == "init") {
            roles.pcRole = argv[++i];
        } else if (arg == "--reader-role" && i + 1 < argc && command == "init") {
            roles.readerRole = argv[++i];
        } else {
            return Usage();
        }
    }
    if (command != "verify" && command != "export" && command != "init") {
        return Usage();
    }
    CStoreResult result;
    if (command == "init") {
        CStoreAddress address;
        std::string error;
        if (!storeGiven) {
            return Usage();
        }
        if (!ParseStoreAddress(store, address, error)) {
            std::fprintf(stderr, "tenvra-study: %s\n", error.c_str());
            return 1;
        }
        if (address.kind != EStoreKind::Postgres) {
            std::fprintf(stderr, "tenvra-study: init makes a lab server's store; the program "
                                 "makes a store file itself when it first takes a result.\n");
            return 1;
        }
        std::string report;
        result = InitPgStore(address.target, roles, report);
        std::printf("%s", report.c_str());
        if (!result.Ok()) {
            std::fprintf(stderr, "tenvra-study: %s\n", result.message.c_str());
            return 1;
        }
        return 0;
    }
    auto opened = OpenForReading(store, result);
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
