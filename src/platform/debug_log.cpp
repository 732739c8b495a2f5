#include "platform/debug_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The channel is a process-wide service: one lock over creation and every whole write.
struct CChannel {
    std::mutex lock;
    bool open = false;
    int blockFd = -1;
    int socketFd = -1;
    std::string blockName;
    bool blockNameSet = false;
    std::string socketPath;
    bool socketPathSet = false;
    unsigned char staging[DEBUGLOG_RECORD_SIZE] = {};
};

CChannel& Channel() {
    static CChannel channel;
    return channel;
}

// Opens the block, refusing one that another user made or left open to others: the log
// names what the program does with the monitor and is for this user only. The block is
// written through the descriptor, never mapped: another process of the user may shrink or
// replace it at any time, and a mapping would then fault in the caller.
int OpenBlock(const std::string& name) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() ||
        ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)) {
        close(fd);
        return -1;
    }
    if (st.st_size < static_cast<off_t>(DEBUGLOG_BLOCK_SIZE) &&
        ftruncate(fd, DEBUGLOG_BLOCK_SIZE) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Create(CChannel& c) {
    c.open = true;
    if (!c.blockNameSet) {
        c.blockName = DebugLogDefaultBlockName();
    }
    c.blockFd = OpenBlock(c.blockName);
    if (!c.socketPathSet) {
        c.socketPath = DebugLogDefaultSocketPath();
    }
    c.socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void Notify(CChannel& c) {
    if (c.socketFd < 0 || c.socketPath.empty() ||
        c.socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, c.socketPath.c_str(), c.socketPath.size());
    // The listener cannot use our address of the view; like the original notification it
    // gets the record length and reads the record from its own view.
    std::uint32_t length = DEBUGLOG_RECORD_SIZE;
    // Non-blocking: with no listener bound (or a full queue) the datagram is simply lost.
    (void)sendto(c.socketFd, &length, sizeof length, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

} // namespace

std::string DebugLogDefaultBlockName() {
    if (const char* chosen = std::getenv(DEBUGLOG_BLOCK_ENV)) {
        const std::string name = chosen;
        const std::string prefix = DEBUGLOG_BLOCK_PREFIX;
        // One name in the shared-memory folder: no further "/", within the system's limit.
        if (name.size() > prefix.size() && name.size() < 250 && name.rfind(prefix, 0) == 0 &&
            name.find('/', 1) == std::string::npos) {
            return name;
        }
    }
    return std::string(DEBUGLOG_BLOCK_PREFIX) + std::to_string(geteuid());
}

bool ReadDebugLogBlock(int fd, unsigned char (&record)[DEBUGLOG_RECORD_SIZE]) {
    std::memset(record, 0, sizeof record);
    return pread(fd, record, sizeof record, 0) >= 0;
}

std::string PrivateFolderProblem(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " is not a folder";
    }
    if (st.st_uid != geteuid()) {
        return path + " belongs to another user";
    }
    if ((st.st_mode & 077) != 0) {
        return path + " is open to other users";
    }
    return "";
}

std::string PrivateRuntimeFolder(std::string* problem) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && PrivateFolderProblem(runtime).empty()) {
        return runtime;
    }
    std::string dir = "/tmp/tenvra-" + std::to_string(geteuid());
    (void)mkdir(dir.c_str(), 0700); // an existing one is checked like a new one
    std::string why = PrivateFolderProblem(dir);
    if (!why.empty()) {
        if (problem != nullptr) {
            *problem = "no private runtime folder: " + why;
        }
        return "";
    }
    return dir;
}

std::string DebugLogDefaultSocketPath() {
    std::string dir = PrivateRuntimeFolder();
    return dir.empty() ? dir : dir + "/Debug_logMessage";
}

CDebugLogRecord DecodeDebugLogRecord(const unsigned char* block) {
    CDebugLogRecord r;
    r.time = static_cast<std::uint32_t>(block[0]) | (static_cast<std::uint32_t>(block[1]) << 8) |
             (static_cast<std::uint32_t>(block[2]) << 16) |
             (static_cast<std::uint32_t>(block[3]) << 24);
    r.kind = static_cast<char>(block[4]);
    r.area = static_cast<char>(block[5]);
    std::size_t length =
        static_cast<std::size_t>(block[6]) | (static_cast<std::size_t>(block[7]) << 8);
    if (length > DEBUGLOG_TEXT_SIZE) {
        length = DEBUGLOG_TEXT_SIZE;
    }
    r.text.assign(reinterpret_cast<const char*>(block + 8), length);
    return r;
}

void CDebugLog::Write(char kind, char area, const char* format, ...) {
    CChannel& c = Channel();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        Create(c);
    }
    std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));

    char text[DEBUGLOG_TEXT_SIZE + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (length > DEBUGLOG_TEXT_SIZE) {
        length = DEBUGLOG_TEXT_SIZE;
    }

    unsigned char* r = c.staging;
    r[0] = static_cast<unsigned char>(now);
    r[1] = static_cast<unsigned char>(now >> 8);
    r[2] = static_cast<unsigned char>(now >> 16);
    r[3] = static_cast<unsigned char>(now >> 24);
    r[4] = static_cast<unsigned char>(kind);
    r[5] = static_cast<unsigned char>(area);
    r[6] = static_cast<unsigned char>(length);
    r[7] = static_cast<unsigned char>(length >> 8);
    std::memcpy(r + 8, text, length); // the rest of the field keeps older text, unterminated

    if (c.blockFd < 0) {
        return; // no block: the write goes nowhere
    }
    // A block shrunk by someone else grows back by this write; a short or failed write
    // only loses the record.
    if (pwrite(c.blockFd, r, DEBUGLOG_RECORD_SIZE, 0) ==
        static_cast<ssize_t>(DEBUGLOG_RECORD_SIZE)) {
        Notify(c);
    }
}

void CDebugLog::Close() {
    CChannel& c = Channel();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.blockFd >= 0) {
        close(c.blockFd);
        c.blockFd = -1;
    }
    if (c.socketFd >= 0) {
        close(c.socketFd);
        c.socketFd = -1;
    }
    c.open = false;
}

void CDebugLog::SetChannel(const std::string& blockName, const std::string& socketPath) {
    CChannel& c = Channel();
    std::lock_guard<std::mutex> guard(c.lock);
    c.blockName = blockName;
    c.blockNameSet = true;
    c.socketPath = socketPath;
    c.socketPathSet = true;
}
