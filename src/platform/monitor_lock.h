#pragma once
// Which copy of the program uses which monitor: per-user locks by device number in the
// user's private runtime folder. They are locks of the open file (fcntl F_OFD_SETLK), so a
// copy that ends in any way, even killed, lets go with its last descriptor and never leaves
// a stale lock behind, and looking whether one is held does not take it; the files
// themselves stay. Each number has two: the binding of a copy started for that monitor
// (held for the copy's whole run) and the link (held while a copy talks to the monitor).
// Simulated monitors have names of their own, so a demo never keeps a real monitor from use.
#include <array>
#include <string>

enum class EMonitorLock { Binding, Link };
enum class ELockResult { Taken, HeldElsewhere, NoLockFile };

constexpr int MONITOR_LOCK_NUMBERS = 16;

class CMonitorLocks {
public:
    // folder: where the lock files live, "" = the user's private runtime folder.
    CMonitorLocks(std::string folder, bool simulated);
    ~CMonitorLocks();
    CMonitorLocks(const CMonitorLocks&) = delete;
    CMonitorLocks& operator=(const CMonitorLocks&) = delete;

    // Takes the lock of device index 0..15; taking one already held here is Taken again.
    // NoLockFile when no lock file can be made (Problem() says why): nothing guards the
    // monitor then, and the caller decides.
    ELockResult Acquire(EMonitorLock kind, int devIndex);
    void Release(EMonitorLock kind, int devIndex);
    bool Holds(EMonitorLock kind, int devIndex) const;
    // Neither lock of devIndex is held, here or by another copy. A monitor whose locks
    // cannot be looked at counts as free.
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
    std::array<int, MONITOR_LOCK_NUMBERS> m_binding;
    std::array<int, MONITOR_LOCK_NUMBERS> m_link;
};
