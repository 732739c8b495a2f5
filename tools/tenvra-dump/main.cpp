// tenvra-dump: a measurement's data file as text, for analysis in R, Python or a spreadsheet.
//   tenvra-dump FILE...         a short summary of each file
//   tenvra-dump --csv FILE...   index,time_s,press_counts,press_mmHg,osc,envelope, one row per
//                               sample up to the recording's end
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
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

const char* const USAGE =
    "usage: tenvra-dump [--csv | --json] FILE...\n"
    "       tenvra-dump --summary FILE_OR_FOLDER...\n"
    "Prints each data file of the NX-7B monitor's program as text.\n"
    "\n"
    "  (no option)  a short summary of each file: date, time, animal, SBP, MBP, DBP in\n"
    "               mmHg and the number of pulse marks\n"
    "  --csv        one CSV row per sample up to the recording's end: index, time_s\n"
    "               (seconds from the recording's start), press_counts, press_mmHg, osc\n"
    "               and the program's envelope\n"
    "  --json       one JSON object per file and line: every header value and all samples\n"
    "  --summary    one CSV row per data file: path, date, time, animal, study, weight,\n"
    "               sex_age, comment, sbp, mbp, dbp (mmHg), monitor_date_time; folders are\n"
    "               walked in path order and files there that are no data files are\n"
    "               skipped with a note on stderr\n"
    "  --version    print the version and quit\n"
    "  -h, --help   print this help and quit\n"
    "\n"
    "Dates are ISO 8601 (2026-12-18). CSV is RFC 4180 in UTF-8 with CR LF line ends.\n"
    "Exit status: 0 when every file was printed, 1 when one could not be read or the\n"
    "output could not be written, 2 for wrong arguments.\n";

void Usage(std::FILE* to) {
    std::fputs(USAGE, to);
}

void Failure(const std::string& path, const std::string& reason) {
    std::fflush(stdout); // keep stdout and stderr in order; failures show at the end
    std::fprintf(stderr, "tenvra-dump: %s: %s\n", Printable(path).c_str(), reason.c_str());
}

void Note(const std::string& path, const std::string& what) {
    Failure(path, "skipped: " + what);
}

std::string SystemText(int error) {
    return std::strerror(error);
}

// The descriptor closed when it goes.
class CFolderFd {
public:
    CFolderFd() = default;
    explicit CFolderFd(int fd) : m_nFd(fd) {}
    CFolderFd(CFolderFd&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}
    CFolderFd& operator=(CFolderFd&& other) noexcept {
        Reset(std::exchange(other.m_nFd, -1));
        return *this;
    }
    ~CFolderFd() { Reset(-1); }
    int Get() const { return m_nFd; }
    void Reset(int fd) {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
        m_nFd = fd;
    }

private:
    int m_nFd = -1;
};

int OpenFolderAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
}

// The names in the open folder, sorted so that the last is the first in byte order.
bool ReadNames(int folder, std::vector<std::string>& names, int& error) {
    const int own = ::dup(folder);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (dir == nullptr) {
        error = errno;
        if (own >= 0) {
            ::close(own);
        }
        return false;
    }
    ::rewinddir(dir); // the duplicate shares the position of a folder read before
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    error = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end(), std::greater<>());
    return error == 0;
}

// The walk of --summary: every data file below a folder, in byte order of the names in
// each folder, each one handed to the visitor while the walk goes on. Links to folders are
// followed, each folder (by device and inode) walked once, so a link back up ends. The walk
// keeps, per level, the names still to visit and no copy of the path; only the deepest few
// levels hold a descriptor open (a level above is opened again, through "..", when the walk
// comes back to it), and each file is opened inside its folder's descriptor: neither the
// number of open files nor the length of the path limits how deep it goes.
class CStudyWalk {
public:
    using Visitor = void (*)(const std::string& path, const CDataFileContent& content);

    CStudyWalk(Visitor visit, int& failed) : m_visit(visit), m_failed(failed) {}

    void Walk(const std::string& root);

private:
    struct CLevel {
        std::string name;                 // in the folder above; the root's is the path given
        std::vector<std::string> pending; // the last is visited next
        CFolderFd fd;
        dev_t dev = 0;
        ino_t ino = 0;
        std::size_t pathLength = 0; // of m_path when this level is the deepest
    };
    static constexpr std::size_t OPEN_LEVELS = 16;

    void Fail(const std::string& path, const std::string& reason) {
        Failure(path, reason);
        ++m_failed;
    }
    bool Enter(int parent, const std::string& name, const struct stat& info);
    void Leave();
    bool Reopen(std::size_t level);
    void VisitEntry(const std::string& name);

    Visitor m_visit;
    int& m_failed;
    std::vector<CLevel> m_levels;
    std::size_t m_firstOpen = 0; // levels from here to the deepest hold their descriptor
    std::string m_path;
    std::set<std::pair<dev_t, ino_t>> m_walked;
};

void CStudyWalk::Walk(const std::string& root) {
    struct stat info {};
    CFolderFd fd(OpenFolderAt(AT_FDCWD, root.c_str()));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) {
        Fail(root, "cannot read the folder: " + SystemText(errno));
        return;
    }
    m_path = root;
    m_levels.clear();
    m_firstOpen = 0;
    m_walked.insert({info.st_dev, info.st_ino});
    CLevel level;
    level.name = root;
    level.dev = info.st_dev;
    level.ino = info.st_ino;
    level.pathLength = m_path.size();
    int error = 0;
    if (!ReadNames(fd.Get(), level.pending, error)) {
        Fail(root, "cannot read the folder: " + SystemText(error));
    }
    level.fd = std::move(fd);
    m_levels.push_back(std::move(level));
    while (!m_levels.empty() && g_outputError == 0) {
        CLevel& deepest = m_levels.back();
        if (deepest.pending.empty()) {
            Leave();
            continue;
        }
        const std::string name = std::move(deepest.pending.back());
        deepest.pending.pop_back();
        VisitEntry(name);
    }
    m_levels.clear();
}

void CStudyWalk::VisitEntry(const std::string& name) {
    CLevel& here = m_levels.back();
    const std::size_t base = m_path.size();
    if (m_path.empty() || m_path.back() != '/') {
        m_path += '/';
    }
    m_path += name;
    struct stat info {};
    if (::fstatat(here.fd.Get(), name.c_str(), &info, 0) != 0) {
        const int error = errno;
        struct stat link {};
        if (::fstatat(here.fd.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
            Note(m_path, "a link that leads nowhere (" + SystemText(error) + ")");
        } else {
            Fail(m_path, SystemText(error));
        }
    } else if (S_ISDIR(info.st_mode)) {
        if (Enter(here.fd.Get(), name, info)) {
            return; // m_path stays until the walk leaves the folder
        }
    } else if (!S_ISREG(info.st_mode)) {
        Note(m_path, "not a regular file");
    } else {
        CDataFileContent content;
        std::string error;
        bool notDataFile = false;
        const bool read = ReadDataFileAt(here.fd.Get(), name, content, error, &notDataFile);
        if (notDataFile) {
            Note(m_path, "not a data file");
        } else if (!read) {
            Fail(m_path, error);
        } else {
            m_visit(m_path, content);
        }
    }
    m_path.resize(base);
}

bool CStudyWalk::Enter(int parent, const std::string& name, const struct stat& info) {
    if (!m_walked.insert({info.st_dev, info.st_ino}).second) {
        Note(m_path, "a folder walked already (a link to it, or back up)");
        return false;
    }
    CFolderFd fd(OpenFolderAt(parent, name.c_str()));
    struct stat opened {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &opened) != 0) {
        Fail(m_path, "cannot read the folder: " + SystemText(errno));
        return false;
    }
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        Fail(m_path, "the folder was replaced while it was read");
        return false;
    }
    CLevel level;
    level.name = name;
    level.dev = info.st_dev;
    level.ino = info.st_ino;
    level.pathLength = m_path.size();
    int error = 0;
    if (!ReadNames(fd.Get(), level.pending, error)) {
        Fail(m_path, "cannot read the folder: " + SystemText(error));
    }
    level.fd = std::move(fd);
    m_levels.push_back(std::move(level));
    if (m_levels.size() - m_firstOpen > OPEN_LEVELS) {
        m_levels[m_firstOpen++].fd.Reset(-1);
    }
    return true;
}

void CStudyWalk::Leave() {
    CLevel left = std::move(m_levels.back());
    m_levels.pop_back();
    if (m_levels.empty()) {
        return;
    }
    const std::size_t above = m_levels.size() - 1;
    m_path.resize(m_levels[above].pathLength);
    if (m_firstOpen <= above) {
        return;
    }
    // Back to a level whose descriptor was closed: its folder is the physical parent of
    // the one left unless that was reached through a link.
    CFolderFd parent(OpenFolderAt(left.fd.Get(), ".."));
    struct stat info {};
    if (parent.Get() >= 0 && ::fstat(parent.Get(), &info) == 0 &&
        info.st_dev == m_levels[above].dev && info.st_ino == m_levels[above].ino) {
        m_levels[above].fd = std::move(parent);
        m_firstOpen = above;
        return;
    }
    if (!Reopen(above)) {
        Fail(m_path, "the folder was moved or replaced while it was read");
        m_levels[above].pending.clear();
    }
}

// Opens the folder of level again from the root down, checking each step is the folder
// walked before.
bool CStudyWalk::Reopen(std::size_t level) {
    CFolderFd fd(OpenFolderAt(AT_FDCWD, m_levels[0].name.c_str()));
    for (std::size_t i = 0;; ++i) {
        struct stat info {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || info.st_dev != m_levels[i].dev ||
            info.st_ino != m_levels[i].ino) {
            return false;
        }
        if (i == level) {
            break;
        }
        fd = CFolderFd(OpenFolderAt(fd.Get(), m_levels[i + 1].name.c_str()));
    }
    m_levels[level].fd = std::move(fd);
    m_firstOpen = level;
    return true;
}

void EmitStudyRow(const std::string& path, const CDataFileContent& content) {
    Emit(StudyCsvRow(path, content));
}

// --summary: a named file is read as named, so that a file that is no data file fails
// loudly; a named folder is walked.
void DumpStudy(char** names, int count, int& failed) {
    CStudyWalk walk(EmitStudyRow, failed);
    for (int i = 0; i < count && g_outputError == 0; ++i) {
        struct stat info {};
        if (::stat(names[i], &info) == 0 && S_ISDIR(info.st_mode)) {
            walk.Walk(names[i]);
            continue;
        }
        CDataFileContent content;
        std::string error;
        bool notDataFile = false;
        if (!ReadDataFileAt(AT_FDCWD, names[i], content, error, &notDataFile)) {
            Failure(names[i], notDataFile ? "not a data file (" + error + ")" : error);
            ++failed;
        } else {
            EmitStudyRow(names[i], content);
        }
    }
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
        } else if (std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0) {
            Usage(stdout);
            return FlushOutput() ? 0 : 1;
        } else if (std::strcmp(argv[first], "--version") == 0) {
            Emit("tenvra-dump " TENVRA_VERSION "\n");
            return FlushOutput() ? 0 : 1;
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            std::fprintf(stderr, "tenvra-dump: unknown option %s\n",
                         Printable(argv[first]).c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (first >= argc) {
        Usage(stderr);
        return 2;
    }

    if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        std::fprintf(stderr, "tenvra-dump: cannot write the output: standard output is closed\n");
        return 1;
    }

    int failed = 0;
    if (format == Format::StudyCsv) {
        Emit(StudyCsvHeader());
        DumpStudy(argv + first, argc - first, failed);
        if (!FlushOutput()) {
            return 1;
        }
        return failed ? 1 : 0;
    }
    COscAnalysis analysis;
    for (int i = first; i < argc && g_outputError == 0; ++i) {
        const std::string path = argv[i];
        CDataFileContent content;
        std::string error;
        if (!ReadDataFile(path, content, error)) {
            Failure(path, error);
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
        case Format::StudyCsv:
            break;
        }
    }
    if (!FlushOutput()) {
        return 1;
    }
    return failed ? 1 : 0;
}
