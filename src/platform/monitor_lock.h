#pragma once
// Which copy of the program uses which monitor: per-user locks by device number in the
// user's private runtime folder. They are locks of the open file (fcntl F_OFD_SETLK), so a
// copy that ends in any way, even killed, lets go with its last descriptor and never leaves
// a stale lock behind, and looking whether one is held does not take it; the files
// themselves stay. Each number has three: the binding of a copy started for that monitor
// (held for the copy's whole run), the link (held while a copy talks to the monitor) and the
// settings of the profile section of that number (held for the copy's whole run, shared by
// the copies started without a number, which all keep theirs in section 1).
// Simulated monitors have names of their own, so a demo never keeps a real monitor from use.
#include <array>
#include <string>

enum class EMonitorLock { Binding, Link, Settings };
// Shared: held beside any number of other shared holders, never beside an exclusive one.
enum class ELockMode { Exclusive, Shared };
enum class ELockResult { Taken, HeldElsewhere, NoLockFile };

constexpr int MONITOR_LOCK_KINDS = 3;

constexpr int MONITOR_LOCK_NUMBERS = 16;

class CMonitorLocks {
public:
    // folder: where the lock files live, "" = the user's private runtime folder.
    CMonitorLocks(std::string folder, bool simulated);
    ~CMonitorLocks();
    CMonitorLocks(const CMonitorLocks&) = delete;
    CMonitorLocks& operator=(const CMonitorLocks&) = delete;

    // Takes the lock of device index 0..15; taking one already held here is Taken again
    // (in the mode it was first taken in). NoLockFile when no lock file can be made
    // (Problem() says why): nothing guards the monitor then, and the caller decides.
    ELockResult Acquire(EMonitorLock kind, int devIndex, ELockMode mode = ELockMode::Exclusive);
    void Release(EMonitorLock kind, int devIndex);
    bool Holds(EMonitorLock kind, int devIndex) const;
    // No lock of devIndex is held, in either mode, here or by another copy. A monitor whose
    // locks cannot be looked at counts as free.
    bool IsFree(int devIndex) const;
    const std::string& Problem() const { return m_problem; }
    // The lock file's path ("" without a folder).
    std::string LockPath(EMonitorLock kind, int devIndex) const;

private:
    int OpenLockFile(EMonitorLock kind, int devIndex) const;
    int& Slot(EMonitorLock kind, int devIndex);

    std::string m_folder;
    bool m_bSimulated;
    mutable std::string m_problem;
    // The descriptor of each lock held, by kind and number; -1 = not held.
    std::array<std::array<int, MONITOR_LOCK_NUMBERS>, MONITOR_LOCK_KINDS> m_fds;
};
