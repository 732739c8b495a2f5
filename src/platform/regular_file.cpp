/*
 * Reads a file into a string through one descriptor: open it without blocking, check its type,
 * then read until the end or one byte past the limit. ReadRegularFile is the same work relative to
 * the current folder. The result and errno go back to the caller, who can turn them into words
 * with FileReadText.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

// Owns the descriptor, so each return below closes it. A copy would close the same number twice,
// hence the deleted copy operations.
class CFd {
public:
    explicit CFd(int fd) : m_nFd(fd) {}
    ~CFd() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

} // namespace

EFileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                          int& error) {
    return ReadRegularFileAt(AT_FDCWD, path, limit, bytes, error);
}

EFileRead ReadRegularFileAt(int folder, const std::string& name, std::size_t limit,
                            std::string& bytes, int& error) {
    bytes.clear();
    error = 0;
    // Without O_NONBLOCK opening a named pipe waits for a writer, for ever if none comes.
    CFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        error = errno;
        return EFileRead::OpenFailed;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        error = errno;
        return EFileRead::ReadFailed;
    }
    // The type is asked of the open descriptor, not the path, so the file checked is the file read
    // even if the name is replaced meanwhile. error stays 0 here.
    if (!S_ISREG(info.st_mode)) {
        return EFileRead::NotRegular;
    }
    char chunk[8192];
    while (bytes.size() <= limit) {
        // Asking for one byte beyond the limit tells a full file from a longer one. With limit 10,
        // a 10-byte file gives 10 bytes, then 0, and is Ok; a 12-byte file gives 11, which ends
        // the loop and is cut back to 10 as TooLarge.
        std::size_t want = limit + 1 - bytes.size();
        ssize_t n = ::read(fd.Get(), chunk, want < sizeof chunk ? want : sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            bytes.clear();
            return EFileRead::ReadFailed;
        }
        if (n == 0) {
            return EFileRead::Ok;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    bytes.resize(limit);
    return EFileRead::TooLarge;
}

std::string FileReadText(EFileRead result, int error, std::size_t limit) {
    switch (result) {
    case EFileRead::Ok:
        return "";
    case EFileRead::NotRegular:
        return "not a regular file";
    case EFileRead::TooLarge:
        return "larger than " + std::to_string(limit) + " bytes";
    case EFileRead::OpenFailed:
    case EFileRead::ReadFailed:
        break;
    }
    return SystemErrorText(error);
}
