// The per-user monitor locks: one holder per number and kind (the settings lock shared by
// any number of copies that ask for it so), simulated monitors apart, and no stale lock
// after a holder is killed.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/monitor_lock.h"

namespace {

class MonitorLocks : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tenvra-locks-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    // A child process takes the lock of monitor 3 as another copy would, and is killed.
    void KillHolderOf(EMonitorLock kind, short type);
    std::string m_dir;
};

TEST_F(MonitorLocks, OneHolderPerNumberAndKindAndSimulatedMonitorsApart) {
    CMonitorLocks first(m_dir, false);
    CMonitorLocks second(m_dir, false);
    CMonitorLocks demo(m_dir, true);
    EXPECT_TRUE(first.IsFree(1));
    ASSERT_EQ(first.Acquire(EMonitorLock::Link, 1), ELockResult::Taken);
    EXPECT_EQ(first.Acquire(EMonitorLock::Link, 1), ELockResult::Taken) << "taken again here";
    EXPECT_TRUE(first.Holds(EMonitorLock::Link, 1));
    EXPECT_EQ(second.Acquire(EMonitorLock::Link, 1), ELockResult::HeldElsewhere);
    EXPECT_FALSE(second.Holds(EMonitorLock::Link, 1));
    EXPECT_FALSE(first.IsFree(1));
    EXPECT_FALSE(second.IsFree(1));
    EXPECT_TRUE(second.IsFree(4)) << "other numbers are not touched";
    // A demo on simulated monitor 2 never keeps real monitor 2 from use, nor the other way.
    EXPECT_TRUE(demo.IsFree(1));
    EXPECT_EQ(demo.Acquire(EMonitorLock::Link, 1), ELockResult::Taken);

    // The binding is a lock of its own, and makes the monitor not free either.
    ASSERT_EQ(second.Acquire(EMonitorLock::Binding, 4), ELockResult::Taken);
    EXPECT_FALSE(first.IsFree(4));
    EXPECT_EQ(first.Acquire(EMonitorLock::Binding, 4), ELockResult::HeldElsewhere);
    EXPECT_EQ(first.Acquire(EMonitorLock::Link, 4), ELockResult::Taken);

    first.Release(EMonitorLock::Link, 1);
    EXPECT_TRUE(second.IsFree(1));
    EXPECT_EQ(second.Acquire(EMonitorLock::Link, 1), ELockResult::Taken);
    EXPECT_EQ(first.LockPath(EMonitorLock::Link, 1), m_dir + "/tenvra7bu-monitor-2.link");
    EXPECT_EQ(demo.LockPath(EMonitorLock::Binding, 15),
              m_dir + "/tenvra7bu-simulated-monitor-16.bound");
    EXPECT_EQ(first.LockPath(EMonitorLock::Settings, 0), m_dir + "/tenvra7bu-monitor-1.settings");
}

// Copies started without a monitor number share section 1 with each other, never with a
// copy bound to monitor 1; a settings lock held either way keeps the monitor off the list.
TEST_F(MonitorLocks, TheSettingsLockIsSharedOnlyBetweenCopiesThatShareIt) {
    struct Case {
        ELockMode first, second;
        ELockResult result;
    };
    const Case cases[] = {{ELockMode::Shared, ELockMode::Shared, ELockResult::Taken},
                          {ELockMode::Shared, ELockMode::Exclusive, ELockResult::HeldElsewhere},
                          {ELockMode::Exclusive, ELockMode::Shared, ELockResult::HeldElsewhere},
                          {ELockMode::Exclusive, ELockMode::Exclusive, ELockResult::HeldElsewhere}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(static_cast<int>(c.first)) + "," +
                                 std::to_string(static_cast<int>(c.second));
        CMonitorLocks first(m_dir, false);
        CMonitorLocks second(m_dir, false);
        CMonitorLocks looker(m_dir, false);
        ASSERT_EQ(first.Acquire(EMonitorLock::Settings, 0, c.first), ELockResult::Taken) << name;
        EXPECT_FALSE(looker.IsFree(0)) << name;
        EXPECT_FALSE(first.IsFree(0)) << name << ": its own lock counts too";
        EXPECT_EQ(second.Acquire(EMonitorLock::Settings, 0, c.second), c.result) << name;
        EXPECT_EQ(second.Holds(EMonitorLock::Settings, 0), c.result == ELockResult::Taken) << name;
        EXPECT_TRUE(looker.IsFree(1)) << name << ": other numbers are not touched";
        first.Release(EMonitorLock::Settings, 0);
        second.Release(EMonitorLock::Settings, 0);
        EXPECT_TRUE(looker.IsFree(0)) << name;
    }
}

TEST_F(MonitorLocks, ANumberOutsideTheRangeOrAFolderThatIsNotThereTakesNothing) {
    CMonitorLocks locks(m_dir, false);
    EXPECT_EQ(locks.Acquire(EMonitorLock::Link, -1), ELockResult::NoLockFile);
    EXPECT_EQ(locks.Acquire(EMonitorLock::Link, MONITOR_LOCK_NUMBERS), ELockResult::NoLockFile);
    EXPECT_FALSE(locks.IsFree(MONITOR_LOCK_NUMBERS));

    CMonitorLocks missing(m_dir + "/none", false);
    EXPECT_EQ(missing.Acquire(EMonitorLock::Binding, 0), ELockResult::NoLockFile);
    EXPECT_NE(missing.Problem().find(m_dir + "/none/"), std::string::npos) << missing.Problem();
    EXPECT_TRUE(missing.IsFree(0));
}

// The launcher looks at every monitor's locks while a copy may be starting for one of them:
// a look must never make that copy find its monitor taken and refuse to start.
TEST_F(MonitorLocks, ALookAtALockNeverKeepsACopyFromTakingIt) {
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(stop[1]);
        CMonitorLocks launcher(m_dir, false);
        pollfd done{stop[0], POLLIN, 0};
        while (poll(&done, 1, 0) == 0) {
            (void)launcher.IsFree(2);
        }
        _exit(0);
    }
    close(stop[0]);
    CMonitorLocks starting(m_dir, false);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        for (EMonitorLock kind : {EMonitorLock::Binding, EMonitorLock::Link}) {
            if (starting.Acquire(kind, 2) != ELockResult::Taken) {
                ++refused;
            }
            starting.Release(kind, 2);
        }
    }
    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(refused, 0);
}

void MonitorLocks::KillHolderOf(EMonitorLock kind, short type) {
    SCOPED_TRACE(type == F_RDLCK ? "shared" : "exclusive");
    CMonitorLocks mine(m_dir, false);
    const std::string path = mine.LockPath(kind, 2);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls here: the lock as another copy takes it, then wait.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        const char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, '1');
    EXPECT_EQ(mine.Acquire(kind, 2), ELockResult::HeldElsewhere);
    EXPECT_FALSE(mine.IsFree(2));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(mine.IsFree(2));
    EXPECT_EQ(mine.Acquire(kind, 2), ELockResult::Taken);
}

TEST_F(MonitorLocks, ACopyThatIsKilledLeavesNoStaleLock) {
    // An exclusive binding and a shared settings lock, as other copies take them.
    struct Case {
        EMonitorLock kind;
        short type;
    };
    for (const Case c : {Case{EMonitorLock::Binding, F_WRLCK}, Case{EMonitorLock::Settings, F_RDLCK}}) {
        KillHolderOf(c.kind, c.type);
    }
}

} // namespace
