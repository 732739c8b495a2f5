// tenvra-simulate: realistic data files without a monitor. Runs simulated measurements in
// virtual time through the wire formats, the measurement document and its data-file writer.
//   tenvra-simulate --type mouse|rat|other --count N --seed S [--sbp V --dbp V --rate V] DIR
// The same arguments give the same files. Each file's comment says it was simulated.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/printable.h"
#include "platform/atomic_file.h"
#include "platform/stop_signals.h"
#include "sim_session.h"

namespace {

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tenvra-simulate --type mouse|rat|other --count N --seed S\n"
                 "                       [--sbp MMHG --dbp MMHG --rate BPM] DIR\n"
                 "Writes N simulated measurements as data files into DIR (created if missing).\n"
                 "  --count  1..1000      --seed  any number 0..2^64-1\n"
                 "  --sbp    60..250      --dbp   30..200, below --sbp   --rate  100..900\n"
                 "  --version  print the version and quit\n"
                 "  -h, --help  print this help and quit\n");
}

// The status of --help and --version: 0 once the text has reached standard output, 1 when it
// could not (a closed or full output), said on stderr.
int Printed() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tenvra-simulate: cannot write the output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

bool ParseNumber(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= lo && v <= hi)) {
        return false;
    }
    out = v;
    return true;
}

// Digits only, as for the seed: strtod would take "0x2" and "1e0" for 2 and 1.
bool ParseCount(const char* text, int lo, int hi, int& out) {
    long v = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9' && v <= hi; ++p) {
        v = v * 10 + (*p - '0');
    }
    if (p == text || *p != '\0' || v < lo || v > hi) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool ParseSeed(const char* text, std::uint64_t& out) {
    // Digits only: strtoull would skip blanks and take " -4" as 2^64 - 4.
    if (!std::isdigit(static_cast<unsigned char>(*text))) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit makes the write fail with "File too large" instead of killing us.
    IgnoreFileSizeSignal();
    CSimSessionParams params;
    int count = 0;
    bool haveType = false, haveCount = false, haveSeed = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "tenvra-simulate: %s\n", what);
            Usage(stderr);
            return 2;
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return Printed();
        } else if (arg == "--version") {
            std::printf("tenvra-simulate " TENVRA_VERSION "\n");
            return Printed();
        } else if (arg == "--type" && hasValue) {
            const std::string t = argv[++i];
            if (t == "mouse") {
                params.animal = ESimAnimal::Mouse;
            } else if (t == "rat") {
                params.animal = ESimAnimal::Rat;
            } else if (t == "other") {
                params.animal = ESimAnimal::Other;
            } else {
                return bad("--type must be mouse, rat or other");
            }
            haveType = true;
        } else if (arg == "--count" && hasValue) {
            if (!ParseCount(argv[++i], 1, 1000, count)) {
                return bad("--count must be a whole number from 1 to 1000");
            }
            haveCount = true;
        } else if (arg == "--seed" && hasValue) {
            if (!ParseSeed(argv[++i], params.seed)) {
                return bad("--seed must be a non-negative whole number");
            }
            haveSeed = true;
        } else if (arg == "--sbp" && hasValue) {
            if (!ParseNumber(argv[++i], 60, 250, params.sbp)) {
                return bad("--sbp must lie between 60 and 250 mmHg");
            }
        } else if (arg == "--dbp" && hasValue) {
            if (!ParseNumber(argv[++i], 30, 200, params.dbp)) {
                return bad("--dbp must lie between 30 and 200 mmHg");
            }
        } else if (arg == "--rate" && hasValue) {
            if (!ParseNumber(argv[++i], 100, 900, params.heartRate)) {
                return bad("--rate must lie between 100 and 900 beats per minute");
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return bad(("unknown or incomplete option " + arg).c_str());
        } else if (dir.empty()) {
            dir = arg;
        } else {
            return bad("only one folder may be given");
        }
    }
    if (!haveType || !haveCount || !haveSeed || dir.empty()) {
        std::fprintf(stderr, "tenvra-simulate: --type, --count, --seed and DIR are needed\n");
        Usage(stderr);
        return 2;
    }
    {
        // The pressures given, or the type's own where one is missing, must stay ordered.
        CSimAnimalParams d = SimAnimalDefaults(params.animal);
        double sbp = params.sbp > 0 ? params.sbp : d.sbp;
        double dbp = params.dbp > 0 ? params.dbp : d.dbp;
        if (dbp + 10 > sbp) {
            std::fprintf(stderr,
                         "tenvra-simulate: DBP %.0f must lie at least 10 mmHg below "
                         "SBP %.0f\n",
                         dbp, sbp);
            Usage(stderr);
            return 2;
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "tenvra-simulate: cannot use folder %s: %s\n", Printable(dir).c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    params.dataFolder = dir;
    // As the program's start does: what a killed run left half-written goes first.
    RemoveStaleTemporaryFiles(dir);

    CSimSession session(params);
    session.Idle(2000);
    for (int n = 0; n < count; ++n) {
        std::string error;
        if (!session.Measure(error)) {
            std::fprintf(stderr, "tenvra-simulate: measurement %d: %s\n", n + 1, error.c_str());
            return 1;
        }
        const CTenvraDoc& doc = session.Doc();
        const std::string path = session.Save(error);
        if (path.empty()) {
            std::fprintf(stderr, "tenvra-simulate: measurement %d: %s\n", n + 1, error.c_str());
            return 1;
        }
        std::printf("%s  SBP %d  MBP %d  DBP %d  HR %d  error %d\n", Printable(path).c_str(),
                    doc.ResultSBP(), doc.ResultMBP(), doc.ResultDBP(), doc.ResultRate(),
                    doc.ResultError());
        // A minute between measurements, as an operator would leave.
        session.Idle(45000);
    }
    return 0;
}
