#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A temporary file beside the final one; removed by its destructor unless it was moved.
class CTempFile {
public:
    explicit CTempFile(const std::string& folder) : m_folder(folder) {}
    ~CTempFile() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Creates, fills, flushes and closes the temporary file. 0 or an errno.
    int Fill(const void* data, std::size_t size) {
        static std::atomic<unsigned> s_counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = m_folder + "/.tenvra-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(s_counter++) + ".tmp";
            // 0666 before the umask, as for any file the user creates.
            m_nFd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_nFd >= 0) {
                m_path = candidate;
                break;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        if (m_nFd < 0) {
            return EEXIST;
        }
        const char* bytes = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(m_nFd, bytes + done, size - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(m_nFd) != 0) {
            return errno;
        }
        int fd = m_nFd;
        m_nFd = -1;
        if (::close(fd) != 0) {
            return errno;
        }
        return 0;
    }

    const std::string& Path() const { return m_path; }
    // The file now lives under its final name; nothing to remove.
    void Released() { m_path.clear(); }

private:
    std::string m_folder;
    std::string m_path;
    int m_nFd = -1;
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

// Gives the temporary file the final name without replacing an existing one.
int MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // File systems without the no-replace rename: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

} // namespace

int WriteFileAtomic(const std::string& path, const void* data, std::size_t size) {
    std::string folder = FolderOf(path);
    CTempFile temp(folder);
    if (int error = temp.Fill(data, size)) {
        return error;
    }
    if (::rename(temp.Path().c_str(), path.c_str()) != 0) {
        return errno;
    }
    temp.Released();
    SyncFolder(folder);
    return 0;
}

int WriteNewFileAtomic(const std::function<std::string(int)>& nameFor, int maxNames,
                       const void* data, std::size_t size, std::string& chosen) {
    if (maxNames < 1) {
        return EINVAL;
    }
    std::string folder = FolderOf(nameFor(0));
    CTempFile temp(folder);
    if (int error = temp.Fill(data, size)) {
        return error;
    }
    for (int i = 0; i < maxNames; ++i) {
        std::string name = nameFor(i);
        int error = MoveNoReplace(temp.Path(), name);
        if (error == 0) {
            temp.Released();
            SyncFolder(folder);
            chosen = name;
            return 0;
        }
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}
