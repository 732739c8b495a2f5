/*
 * Turns a lock kind and a device index into a file name and holds an fcntl lock on that file for
 * as long as its descriptor stays open. Acquire opens the file, locks it and keeps the descriptor
 * in m_fds, the table that Holds and Release go by; the destructor releases what is left. IsFree
 * consults that table first, then asks the system about other holders through a short-lived
 * descriptor.
 */
#include "platform/monitor_lock.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/debug_log.h"

namespace {

bool ValidIndex(int devIndex) {
    return devIndex >= 0 && devIndex < MONITOR_LOCK_NUMBERS;
}

constexpr EMonitorLock kAllKinds[] = {EMonitorLock::Binding, EMonitorLock::Link,
                                      EMonitorLock::Settings};

const char* Suffix(EMonitorLock kind) {
    switch (kind) {
    case EMonitorLock::Binding:
        return ".bound";
    case EMonitorLock::Link:
        return ".link";
    case EMonitorLock::Settings:
        break;
    }
    return ".settings";
}

// The whole file, as a lock of the open file description: it goes with the last descriptor
// of that open, and a look (F_OFD_GETLK) does not take it. An exclusive look finds a holder
// of either mode.
struct flock WholeFile(ELockMode mode = ELockMode::Exclusive) {
    // Zeroed fields matter here: start 0 with length 0 covers everything to the end of the file
    // however long it grows, and the F_OFD_ commands require l_pid to be 0.
    struct flock lock {};
    lock.l_type = mode == ELockMode::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

CMonitorLocks::CMonitorLocks(std::string folder, bool simulated)
    : m_folder(std::move(folder)), m_bSimulated(simulated) {
    for (auto& fds : m_fds) {
        // 0 is a valid descriptor, so a zeroed table would read as every lock held.
        fds.fill(-1);
    }
    if (m_folder.empty()) {
        m_folder = PrivateRuntimeFolder(&m_problem);
    }
}

CMonitorLocks::~CMonitorLocks() {
    for (int devIndex = 0; devIndex < MONITOR_LOCK_NUMBERS; ++devIndex) {
        for (EMonitorLock kind : kAllKinds) {
            Release(kind, devIndex);
        }
    }
}

std::string CMonitorLocks::LockPath(EMonitorLock kind, int devIndex) const {
    if (m_folder.empty()) {
        return "";
    }
    std::string path = m_folder;
    if (path.back() != '/') {
        path += '/';
    }
    path += m_bSimulated ? "tenvra7bu-simulated-monitor-" : "tenvra7bu-monitor-";
    // Names count from 1 while indexes count from 0: the link lock of real device index 4 ends in
    // "monitor-5.link".
    path += std::to_string(devIndex + 1);
    path += Suffix(kind);
    return path;
}

int CMonitorLocks::OpenLockFile(EMonitorLock kind, int devIndex) const {
    const std::string path = LockPath(kind, devIndex);
    if (path.empty()) {
        return -1;
    }
    // Close-on-exec: a companion or another copy started from here must not inherit a lock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_problem = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_problem = path + " is not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

int& CMonitorLocks::Slot(EMonitorLock kind, int devIndex) {
    return m_fds[static_cast<std::size_t>(kind)][static_cast<std::size_t>(devIndex)];
}

ELockResult CMonitorLocks::Acquire(EMonitorLock kind, int devIndex, ELockMode mode) {
    if (!ValidIndex(devIndex)) {
        return ELockResult::NoLockFile;
    }
    int& slot = Slot(kind, devIndex);
    // Opening the file again would give a second open file description, and its lock would
    // conflict with an exclusive one already held here.
    if (slot >= 0) {
        return ELockResult::Taken;
    }
    const int fd = OpenLockFile(kind, devIndex);
    if (fd < 0) {
        return ELockResult::NoLockFile;
    }
    struct flock lock = WholeFile(mode);
    int rc = 0;
    while ((rc = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Both codes mean that a conflicting lock exists. The answer is kept in busy because
        // close() below may change errno.
        const bool busy = errno == EAGAIN || errno == EACCES;
        if (!busy) {
            m_problem = LockPath(kind, devIndex) + ": " + std::strerror(errno);
        }
        close(fd);
        return busy ? ELockResult::HeldElsewhere : ELockResult::NoLockFile;
    }
    slot = fd;
    return ELockResult::Taken;
}

void CMonitorLocks::Release(EMonitorLock kind, int devIndex) {
    if (!ValidIndex(devIndex)) {
        return;
    }
    int& slot = Slot(kind, devIndex);
    if (slot >= 0) {
        // Closing the only descriptor of the open file lets go of the lock.
        close(slot);
        // Without the reset a second Release would close a descriptor number that may by then
        // belong to another file.
        slot = -1;
    }
}

bool CMonitorLocks::Holds(EMonitorLock kind, int devIndex) const {
    if (!ValidIndex(devIndex)) {
        return false;
    }
    return m_fds[static_cast<std::size_t>(kind)][static_cast<std::size_t>(devIndex)] >= 0;
}

bool CMonitorLocks::IsFree(int devIndex) const {
    if (!ValidIndex(devIndex)) {
        return false;
    }
    for (EMonitorLock kind : kAllKinds) {
        if (Holds(kind, devIndex)) {
            return false;
        }
        // This is the same open that Acquire uses, so even a look creates a missing lock file.
        const int fd = OpenLockFile(kind, devIndex);
        if (fd < 0) {
            continue;
        }
        // Only a look: a copy taking the lock at this very moment must not find it held.
        struct flock lock = WholeFile();
        const bool looked = fcntl(fd, F_OFD_GETLK, &lock) == 0;
        close(fd);
        // The call overwrites l_type with F_UNLCK when nothing conflicts, else with the type of
        // the lock in the way. A failed call leaves the F_WRLCK that was asked for, hence the test
        // of looked first.
        if (looked && lock.l_type != F_UNLCK) {
            return false;
        }
    }
    return true;
}
