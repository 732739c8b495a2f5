#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// A temporary file of a process that seems gone and has been untouched this long is stale
// even where its lock cannot be trusted; a live writer touches its file far more often.
constexpr std::time_t STALE_TEMP_SECONDS = 60;
// More links than any sane chain of symbolic links has.
constexpr int MAX_LINK_HOPS = 40;

int OpenUnnamed(const char* folder, int flags, mode_t mode) {
    return ::open(folder, flags | O_TMPFILE, mode);
}

int LinkUnnamed(int fd, const char* to) {
    // Naming a descriptor directly needs a privilege; its entry under /proc needs none.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

int RenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int Link(const char* from, const char* to) {
    return ::link(from, to);
}

int FolderSystem(int folderFd, struct statfs* info) {
    return ::fstatfs(folderFd, info);
}

std::mutex g_callsLock;
CFileNamingCalls g_calls = SystemFileNamingCalls();

CFileNamingCalls Calls() {
    std::lock_guard<std::mutex> lock(g_callsLock);
    return g_calls;
}

// The call exists but this file system does not do it.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TempPrefix() {
    return ".tenvra-" + std::to_string(::getpid()) + "-";
}

// The process id in ".tenvra-<pid>-<n>.tmp", or 0 when name is not of that form.
pid_t TempOwner(const std::string& name) {
    unsigned long pid = 0, n = 0;
    int end = 0;
    if (std::sscanf(name.c_str(), ".tenvra-%lu-%lu.tmp%n", &pid, &n, &end) != 2 ||
        static_cast<std::size_t>(end) != name.size() || pid == 0 ||
        name != ".tenvra-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp") {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// File systems only this machine writes: a lock taken here is seen by every writer, and a
// writer's process id is one of this machine's. Anything else (network and cluster file
// systems, FUSE, folders shared with a virtual machine's host) may be written from elsewhere.
bool OnlyThisMachineWrites(int folderFd) {
    struct statfs info {};
    if (Calls().folderSystem(folderFd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x794C7630: // overlay
    case 0x2FC12FC1: // zfs
    case 0xCA451A4E: // bcachefs
    case 0x4D44:     // vfat
    case 0x2011BAB0: // exfat
    case 0x5346544E: // ntfs
    case 0x7366746E: // ntfs3
        return true;
    default:
        return false;
    }
}

enum class ELock { Held, Free, Unknown };

// Whether a live writer holds the temporary file name in folderFd: a writer keeps its
// temporary file locked while it has that name, so a lock we can take belongs to nobody.
ELock LockOf(int folderFd, const std::string& name) {
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ELock::Unknown; // a file we may not read, say
    }
    ELock lock = ELock::Unknown;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock = ELock::Free;
    } else if (errno == EWOULDBLOCK) {
        lock = ELock::Held;
    }
    ::close(fd);
    return lock;
}

} // namespace

int RemoveStaleTemporaryFiles(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) {
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    int local = -1; // asked at the first candidate only
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const pid_t pid = TempOwner(name);
        if (pid == 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            continue;
        }
        // Where every writer runs on this kernel its lock says whether it is gone, however
        // recently it wrote (a process id this machine does not know may still be a writer in
        // another process-id namespace). Elsewhere the writer may live on another host: only
        // a minute untouched says so.
        if (local < 0) {
            local = OnlyThisMachineWrites(::dirfd(d)) ? 1 : 0;
        }
        const ELock lock = local == 1 ? LockOf(::dirfd(d), name) : ELock::Unknown;
        const bool stale =
            lock == ELock::Unknown ? now - st.st_mtime >= STALE_TEMP_SECONDS : lock == ELock::Free;
        if (stale && ::unlinkat(::dirfd(d), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(d);
    return removed;
}

namespace {

int WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A temporary file beside the final one; removed by its destructor unless it was given
// its final name.
class CTempFile {
public:
    // mayBeUnnamed false: a named file even where unnamed ones exist.
    CTempFile(std::string folder, bool mayBeUnnamed)
        : m_folder(std::move(folder)), m_bMayBeUnnamed(mayBeUnnamed) {}
    ~CTempFile() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
        // Only now that no temporary name is left: a free lock says the file is nobody's.
        if (m_nLockFd >= 0) {
            ::close(m_nLockFd);
        }
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Creates and fills the temporary file, with the mode, owner and group of like when
    // given, and flushes it to disk. 0 or an errno.
    int Fill(const void* data, std::size_t size, const struct stat* like) {
        if (int error = Create()) {
            return error;
        }
        if (int error = WriteAll(m_nFd, data, size)) {
            return error;
        }
        if (like != nullptr) {
            // Owner first: changing it may clear the set-id bits that the mode then restores.
            if (::fchown(m_nFd, like->st_uid, like->st_gid) != 0) {
                (void)::fchown(m_nFd, static_cast<uid_t>(-1), like->st_gid);
            }
            if (::fchmod(m_nFd, like->st_mode & 07777) != 0) {
                return errno;
            }
        }
        if (::fsync(m_nFd) != 0) {
            return errno;
        }
        if (!m_bUnnamed) {
            // A named file is renamed, not linked: it can be closed now, and a late write
            // error that only the close reports still stops the write.
            int fd = m_nFd;
            m_nFd = -1;
            if (::close(fd) != 0) {
                return errno;
            }
        }
        return 0;
    }

    // Gives the file the name to, never replacing an existing file: EEXIST when taken.
    int NameNew(const std::string& to) {
        const CFileNamingCalls calls = Calls();
        if (m_bUnnamed) {
            return calls.linkUnnamed(m_nFd, to.c_str()) == 0 ? Named() : errno;
        }
        if (calls.renameNoReplace(m_path.c_str(), to.c_str()) == 0) {
            m_path.clear();
            return 0;
        }
        if (!Unsupported(errno)) {
            return errno;
        }
        // File systems without the no-replace rename: a hard link fails on an existing name.
        if (calls.link(m_path.c_str(), to.c_str()) != 0) {
            return errno;
        }
        ::unlink(m_path.c_str());
        m_path.clear();
        return 0;
    }

    bool Unnamed() const { return m_bUnnamed; }

    // Moves the file over to, replacing what is there.
    int Replace(const std::string& to) {
        if (m_bUnnamed) {
            // rename() alone replaces: the file takes a temporary name for that one step.
            int error = EEXIST;
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                m_path = NextTempName();
                error = Calls().linkUnnamed(m_nFd, m_path.c_str()) == 0 ? 0 : errno;
                if (error != 0) {
                    m_path.clear();
                }
            }
            if (error != 0) {
                return error;
            }
        }
        if (::rename(m_path.c_str(), to.c_str()) != 0) {
            return errno;
        }
        m_path.clear();
        return Named();
    }

private:
    int Create() {
        // 0666 before the umask, as for any file the user creates.
        m_nFd = m_bMayBeUnnamed ? Calls().openUnnamed(m_folder.c_str(), O_WRONLY | O_CLOEXEC, 0666)
                                : -1;
        if (m_nFd >= 0) {
            m_bUnnamed = true;
            Hold(); // it may take a temporary name on the way to its final one
            return 0;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = NextTempName();
            m_nFd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_nFd >= 0) {
                m_path = candidate;
                Hold();
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // Locks the file for as long as it lives, through a descriptor of its own that outlasts
    // the writing one, so that a sweep never takes a live writer's temporary file. A file
    // system without locks only leaves the sweep to the file's age.
    void Hold() {
        m_nLockFd = ::fcntl(m_nFd, F_DUPFD_CLOEXEC, 0);
        if (m_nLockFd >= 0) {
            (void)::flock(m_nLockFd, LOCK_EX | LOCK_NB);
        }
    }

    std::string NextTempName() {
        static std::atomic<unsigned> s_counter{0};
        return m_folder + "/" + TempPrefix() + std::to_string(s_counter++) + ".tmp";
    }

    // The file has its final name: close it, nothing to remove.
    int Named() {
        if (m_nFd >= 0) {
            ::close(m_nFd); // flushed already; nothing is left to report
            m_nFd = -1;
        }
        return 0;
    }

    std::string m_folder;
    bool m_bMayBeUnnamed;
    std::string m_path; // the temporary name, while there is one
    int m_nFd = -1;
    int m_nLockFd = -1; // shares the writing descriptor's lock and holds it to the end
    bool m_bUnnamed = false;
};

void SyncFolder(const std::string& folder) {
    // The file's bytes are already on disk; a folder that cannot be synced (some file
    // systems refuse) only leaves the new name's durability to the next sync.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The file a path finally names: symbolic links followed, each relative one from its own
// folder. A missing file ends the chain (the write creates it).
int FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return 0;
        }
        char buffer[4096];
        ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer);
        if (n < 0) {
            return errno;
        }
        if (n == 0 || static_cast<std::size_t>(n) == sizeof buffer) {
            return n == 0 ? ENOENT : ENAMETOOLONG;
        }
        std::string next(buffer, static_cast<std::size_t>(n));
        target = next.front() == '/' ? next : FolderOf(target) + "/" + next;
    }
    return ELOOP;
}

// Where no name can be given without replacing, the final name itself is created
// exclusively: the never-replace rule still holds, only a crash mid-write can leave the
// file short.
int WriteExclusive(const std::function<std::string(int)>& nameFor, int from, int maxNames,
                   const void* data, std::size_t size, std::string& chosen) {
    for (int i = from; i < maxNames; ++i) {
        const std::string name = nameFor(i);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        int error = WriteAll(fd, data, size);
        if (error == 0 && ::fsync(fd) != 0) {
            error = errno;
        }
        if (::close(fd) != 0 && error == 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlink(name.c_str()); // ours: it did not exist a moment ago
            return error;
        }
        SyncFolder(FolderOf(name));
        chosen = name;
        return 0;
    }
    return EEXIST;
}

} // namespace

CFileNamingCalls SystemFileNamingCalls() {
    return {OpenUnnamed, LinkUnnamed, RenameNoReplace, Link, FolderSystem};
}

CFileNamingCalls SetFileNamingCalls(const CFileNamingCalls& calls) {
    std::lock_guard<std::mutex> lock(g_callsLock);
    CFileNamingCalls before = g_calls;
    g_calls = calls;
    return before;
}

int WriteFileAtomic(const std::string& path, const void* data, std::size_t size) {
    std::string target;
    if (int error = FollowLinks(path, target)) {
        return error;
    }
    const std::string folder = FolderOf(target);
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    int error = 0;
    // An unnamed file that cannot be given a name (no /proc, say) is tried once more named.
    for (bool mayBeUnnamed : {true, false}) {
        CTempFile temp(folder, mayBeUnnamed);
        error = temp.Fill(data, size, replaces ? &existing : nullptr);
        if (error == 0) {
            error = temp.Replace(target);
        }
        if (error == 0) {
            SyncFolder(folder);
            return 0;
        }
        if (!temp.Unnamed()) {
            break;
        }
    }
    return error;
}

int WriteNewFileAtomic(const std::function<std::string(int)>& nameFor, int maxNames,
                       const void* data, std::size_t size, std::string& chosen) {
    if (maxNames < 1) {
        return EINVAL;
    }
    const std::string folder = FolderOf(nameFor(0));
    int error = 0;
    for (bool mayBeUnnamed : {true, false}) {
        CTempFile temp(folder, mayBeUnnamed);
        if ((error = temp.Fill(data, size, nullptr)) != 0) {
            if (temp.Unnamed()) {
                continue;
            }
            return error;
        }
        for (int i = 0; i < maxNames; ++i) {
            const std::string name = nameFor(i);
            error = temp.NameNew(name);
            if (error == 0) {
                SyncFolder(folder);
                chosen = name;
                return 0;
            }
            if (Unsupported(error)) {
                return WriteExclusive(nameFor, i, maxNames, data, size, chosen);
            }
            if (error != EEXIST) {
                break;
            }
        }
        if (error == EEXIST || !temp.Unnamed()) {
            return error;
        }
    }
    return error;
}
