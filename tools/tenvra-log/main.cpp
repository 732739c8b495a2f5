// tenvra-log: the field engineer's listener for the debug log channel. It binds the
// notification socket, reads the shared block through its descriptor and prints each record as
// one line in local time: "2026-12-18 14:05:09 N P Pc->sendCMD: CR_VIEW".
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/printable.h"
#include "platform/debug_log.h"

namespace {

// The signal handler does nothing but set this flag, and main's loop tests it on every pass. A
// volatile sig_atomic_t is the type that standard C++ lets a handler write.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

void Usage(std::FILE* to) {
    std::fprintf(to, "usage: tenvra-log [--block NAME] [--socket PATH] [--count N]\n"
                     "Prints each record of the program's debug log as it is written.\n"
                     "  --block NAME   the log's shared-memory block (default: the program's)\n"
                     "  --socket PATH  the socket the program announces each record on\n"
                     "  --count N      quit after N records\n"
                     "  --version      print the version and quit\n"
                     "  -h, --help     print this help and quit\n");
}

// The status of --help and --version: 0 once the text has reached standard output, 1 when it
// could not (a closed or full output), said on stderr.
int Printed() {
    // Cleared first so that an old errno is not reported. When ferror reports an earlier failed
    // write but the flush itself succeeds, errno stays 0 and the message falls back to EIO.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tenvra-log: cannot write the output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

// Takes the block's descriptor and copies the record into a local buffer before decoding it. A
// failed read prints nothing, and the loop in main goes on.
void PrintRecord(int block) {
    unsigned char record[DEBUGLOG_RECORD_SIZE];
    if (!ReadDebugLogBlock(block, record)) {
        return;
    }
    CDebugLogRecord r = DecodeDebugLogRecord(record);
    std::time_t t = static_cast<std::time_t>(r.time);
    std::tm tm{};
    // Stays as the printed time when localtime_r cannot convert the value. The normal form takes
    // 19 characters and its terminator, well within 32.
    char when[32] = "(no local time)";
    if (localtime_r(&t, &tm) != nullptr) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    }
    std::string kind = Printable(std::string(1, r.kind));
    std::string area = Printable(std::string(1, r.area));
    std::printf("%s %s %s %s\n", when, kind.c_str(), area.c_str(), Printable(r.text).c_str());
    // Output to a pipe or file is buffered in full, so without this flush a reader there would get
    // records late and in batches.
    std::fflush(stdout);
}

// A socket file left by a listener that died is removed; a live listener is not displaced.
bool BindSocket(int fd, const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating zero, which the zeroed addr supplies since memcpy
    // copies only the characters. With Linux's 108-byte sun_path, 107 characters fit and 108 are
    // refused.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "tenvra-log: socket path too long: %s\n", path.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link fails the S_ISSOCK test below instead of
    // being judged by its target.
    if (lstat(path.c_str(), &st) == 0) {
        // Connecting a datagram socket sends nothing. It succeeds while a listener has the path
        // bound and is refused when only the file is left.
        int probe = socket(AF_UNIX, SOCK_DGRAM, 0);
        bool live =
            probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) {
            close(probe);
        }
        if (live) {
            std::fprintf(stderr, "tenvra-log: another listener is running on %s\n", path.c_str());
            return false;
        }
        // Guards the unlink below: a mistyped --socket that names an ordinary file, or another
        // user's socket, leaves that file in place.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            std::fprintf(stderr, "tenvra-log: %s exists and is not our socket\n", path.c_str());
            return false;
        }
        unlink(path.c_str());
    }
    // bind creates the socket file with the umask applied, so 077 leaves access to the owner
    // alone. The umask belongs to the whole process and is put back at once.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0) {
        std::fprintf(stderr, "tenvra-log: cannot bind %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string block = DebugLogDefaultBlockName();
    std::string socketPath = DebugLogDefaultSocketPath();
    // Negative means no limit: the loop stops at 0, and only a positive count is decremented.
    long count = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return Printed();
        }
        if (a == "--version") {
            std::printf("tenvra-log " TENVRA_VERSION "\n");
            return Printed();
        }
        if ((a == "--block" || a == "--socket" || a == "--count") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--block") {
                block = v;
            } else if (a == "--socket") {
                socketPath = v;
            } else {
                char* end = nullptr;
                count = std::strtol(v.c_str(), &end, 10);
                // "5x" stops at the x and is refused; an empty value converts to 0 and fails the
                // lower bound.
                if (*end != '\0' || count < 1) {
                    std::fprintf(stderr, "tenvra-log: --count must be a whole number from 1\n");
                    Usage(stderr);
                    return 2;
                }
            }
        } else {
            std::fprintf(stderr, "tenvra-log: unknown or incomplete option %s\n",
                         Printable(a).c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (socketPath.empty()) {
        std::string problem;
        // Called only for the reason it writes into problem; the returned folder is not used.
        PrivateRuntimeFolder(&problem);
        std::fprintf(stderr, "tenvra-log: %s (set XDG_RUNTIME_DIR or --socket)\n", problem.c_str());
        return 1;
    }

    // Read through the descriptor, never mapped: the program may shrink or replace the block.
    int shm = shm_open(block.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (shm < 0 || fstat(shm, &st) != 0) {
        std::fprintf(stderr, "tenvra-log: cannot open the log block %s: %s\n", block.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // O_CREAT also opens a block that already exists, and the 0600 mode applies only to a new one,
    // so the owner is checked separately.
    if (st.st_uid != geteuid()) {
        std::fprintf(stderr, "tenvra-log: the log block %s belongs to another user\n",
                     block.c_str());
        return 1;
    }
    // A block just created has size 0 and is grown here, which lets the listener start before the
    // program. A larger block is never cut.
    if (st.st_size < static_cast<off_t>(DEBUGLOG_BLOCK_SIZE) &&
        ftruncate(shm, DEBUGLOG_BLOCK_SIZE) != 0) {
        std::fprintf(stderr, "tenvra-log: cannot size the log block: %s\n", std::strerror(errno));
        return 1;
    }

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !BindSocket(fd, socketPath)) {
        return 1;
    }
    // With these handlers Ctrl+C or a termination request ends the loop normally, so the cleanup
    // after it runs.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::fprintf(stderr, "tenvra-log: listening on %s\n", socketPath.c_str());

    while (!g_stop && count != 0) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms limit bounds the wait when a signal lands between the g_stop test and poll. A
        // timeout or an interrupted poll goes back to that test.
        int n = poll(&p, 1, 200);
        if (n <= 0) {
            continue;
        }
        // The datagram is only a wake-up: its bytes are never looked at, and the record comes from
        // the block.
        unsigned char datagram[16];
        if (recv(fd, datagram, sizeof datagram, 0) < 0) {
            continue;
        }
        PrintRecord(shm);
        if (count > 0) {
            --count;
        }
    }
    close(fd);
    // Closing a Unix socket leaves its file behind, so it is removed by name. The log block is
    // only closed and stays in place.
    unlink(socketPath.c_str());
    close(shm);
    return 0;
}
