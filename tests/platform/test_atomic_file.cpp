// Whole-file writes on the file systems a lab meets: replacing keeps what the old file was,
// new files never replace one, and no temporary file outlives its writer.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file.h"

namespace {

// Gives a test an empty folder of its own and puts the system's naming calls back afterwards, so
// that a replacement made by one test does not reach the next.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        s_dir = m_dir;
    }
    void TearDown() override {
        SetFileNamingCalls(SystemFileNamingCalls());
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // Lists hidden names too, so a leftover temporary file shows up in a comparison. The names are
    // sorted because readdir promises no order; a folder that cannot be opened gives an empty
    // list.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") {
                    names.push_back(n);
                }
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Put(const std::string& name, const std::string& text, mode_t mode = 0644) {
        std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        // Set after creation, because the umask would take bits off the mode of a new file.
        chmod(path.c_str(), mode);
        return path;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The index counts from 0 and the name from 1: Numbered(0) ends in "A1-1.007".
    std::string Numbered(int i) const { return m_dir + "/A1-" + std::to_string(i + 1) + ".007"; }

    std::string m_dir;
    static std::string s_dir; // for the calls a test puts in place of the system's
};

std::string AtomicFile::s_dir;

// Gives a process id that no longer names a process. The child must be reaped: until waitpid
// returns it would linger as a zombie and its id would still be in use. _exit keeps the child from
// running the test binary's exit handlers or flushing its buffered output a second time.
pid_t DeadProcess() {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

TEST_F(AtomicFile, ReplacingKeepsModeAndGroupOfTheFileItReplaces) {
    struct Case {
        mode_t mode;
        gid_t group;
    } cases[] = {{0600, 0}, {0640, 12345}, {0751, 0}};
    for (const Case& c : cases) {
        std::string path = Put("kept", "old", c.mode);
        // Group 0 in the table means that the group is left alone. An ordinary user may not give a
        // file to a foreign group, so a refused chown only skips the group check below; the mode
        // is still compared.
        const bool regrouped =
            c.group == 0 || chown(path.c_str(), static_cast<uid_t>(-1), c.group) == 0;
        ASSERT_EQ(WriteFileAtomic(path, "new", 3), 0);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask takes in the set-id and sticky bits, so a replacement that gained one of them
        // fails as well.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
        if (regrouped && c.group != 0) {
            EXPECT_EQ(st.st_gid, c.group);
        }
        EXPECT_EQ(Slurp(path), "new");
    }
}

TEST_F(AtomicFile, ASymbolicLinkIsWrittenThroughToItsTarget) {
    ASSERT_EQ(mkdir((m_dir + "/real").c_str(), 0755), 0);
    std::string target = Put("real/schedule.tm", "60\n", 0600);
    // A relative target counts from the link's own folder, not from the working directory, so the
    // writer has to join the two. chain.tm adds a second hop with an absolute target.
    ASSERT_EQ(symlink("real/schedule.tm", (m_dir + "/relative.tm").c_str()), 0);
    ASSERT_EQ(symlink((m_dir + "/relative.tm").c_str(), (m_dir + "/chain.tm").c_str()), 0);
    ASSERT_EQ(symlink("real/new.tm", (m_dir + "/dangling.tm").c_str()), 0);
    // A link to itself never ends at a file; the write must report ELOOP instead of following it
    // forever.
    ASSERT_EQ(symlink("loop.tm", (m_dir + "/loop.tm").c_str()), 0);

    ASSERT_EQ(WriteFileAtomic(m_dir + "/chain.tm", "120\n", 4), 0);
    EXPECT_EQ(Slurp(target), "120\n");
    struct stat st {};
    // lstat looks at the link itself. Had the new file been renamed over chain.tm or relative.tm,
    // a regular file would stand there now, although reading it would give the right text.
    ASSERT_EQ(lstat((m_dir + "/chain.tm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((m_dir + "/relative.tm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The target does not exist yet, so the write has to create it where the link points and leave
    // the link in place.
    ASSERT_EQ(WriteFileAtomic(m_dir + "/dangling.tm", "5\n", 2), 0);
    EXPECT_EQ(Slurp(m_dir + "/real/new.tm"), "5\n");
    EXPECT_EQ(WriteFileAtomic(m_dir + "/loop.tm", "x", 1), ELOOP);
    // The target's folder is the one to look in for leftovers, since a rename only works within
    // one file system and a temporary is best made beside its target.
    EXPECT_EQ(Names(m_dir + "/real"), (std::vector<std::string>{"new.tm", "schedule.tm"}));
}

TEST_F(AtomicFile, NewFilesOnAFileSystemWithoutNoReplaceRenameNorLinks) {
    CFileNamingCalls none = SystemFileNamingCalls();
    // The comma expression sets errno and then yields -1, as a failing system call would.
    none.openUnnamed = [](const char*, int, mode_t) { return errno = EOPNOTSUPP, -1; };
    none.renameNoReplace = [](const char*, const char*) { return errno = EINVAL, -1; };
    none.link = [](const char*, const char*) { return errno = EPERM, -1; };
    SetFileNamingCalls(none);

    // The first name is taken, so "second" has to move on to index 1 and "third" to index 2. With
    // 3 as the limit no index is left for "fourth", which must fail with EEXIST and leave the
    // three files as they are.
    Put("A1-1.007", "first");
    std::string chosen;
    auto nameFor = [this](int i) { return Numbered(i); };
    ASSERT_EQ(WriteNewFileAtomic(nameFor, 3, "second", 6, chosen), 0);
    EXPECT_EQ(chosen, Numbered(1));
    EXPECT_EQ(Slurp(Numbered(0)), "first");
    EXPECT_EQ(Slurp(Numbered(1)), "second");
    ASSERT_EQ(WriteNewFileAtomic(nameFor, 3, "third", 5, chosen), 0);
    EXPECT_EQ(WriteNewFileAtomic(nameFor, 3, "fourth", 6, chosen), EEXIST);
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"A1-1.007", "A1-2.007", "A1-3.007"}));
    EXPECT_EQ(Slurp(Numbered(2)), "third");
}

TEST_F(AtomicFile, TheTemporaryFileHasNoNameUntilItIsComplete) {
    // Static, because the replacement below captures nothing. Both are reset at the start, since
    // they would keep their values if the test ran twice in one process.
    static std::vector<std::string> s_seen;
    static bool s_linked;
    s_seen.clear();
    s_linked = false;
    CFileNamingCalls watched = SystemFileNamingCalls();
    watched.linkUnnamed = [](int fd, const char* to) {
        // The listing is made before the real call, at the last moment when the new file has no
        // name. Only the file that was there before may show up.
        s_seen = Names(s_dir); // what the folder held while the bytes were in flight
        s_linked = true;
        return SystemFileNamingCalls().linkUnnamed(fd, to);
    };
    SetFileNamingCalls(watched);
    Put("A1-1.007", "first");
    std::string chosen;
    ASSERT_EQ(WriteNewFileAtomic([this](int i) { return Numbered(i); }, 3, "new", 3, chosen), 0);
    // Tells a step that was never reached from a folder that held the wrong names.
    EXPECT_TRUE(s_linked);
    EXPECT_EQ(s_seen, std::vector<std::string>{"A1-1.007"});
    ASSERT_EQ(WriteFileAtomic(Numbered(0), "again", 5), 0);
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"A1-1.007", "A1-2.007"}));
}

TEST_F(AtomicFile, AnUnnamedFileThatCannotBeNamedIsWrittenAgainUnderATemporaryName) {
    CFileNamingCalls noProc = SystemFileNamingCalls();
    // Only the naming step fails, when the unnamed file has already been opened. Both kinds of
    // write must then start over under a name instead of handing ENOENT to the caller.
    noProc.linkUnnamed = [](int, const char*) { return errno = ENOENT, -1; };
    SetFileNamingCalls(noProc);
    std::string path = Put("kept.tm", "old", 0600);
    ASSERT_EQ(WriteFileAtomic(path, "new", 3), 0);
    EXPECT_EQ(Slurp(path), "new");
    std::string chosen;
    ASSERT_EQ(WriteNewFileAtomic([this](int i) { return Numbered(i); }, 3, "one", 3, chosen), 0);
    EXPECT_EQ(Slurp(Numbered(0)), "one");
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"A1-1.007", "kept.tm"}));
}

TEST_F(AtomicFile, StaleTemporariesOfDeadWritersGoAndNothingElse) {
    const std::string dead = std::to_string(DeadProcess());
    const std::string self = std::to_string(getpid());
    struct Case {
        std::string name;
        bool old;          // untouched for longer than a minute
        bool held;         // locked, as by a writer in another process-id namespace
        bool goesHere;     // removed where only this machine writes the folder
        bool goesOnAShare; // removed on a network file system
    } cases[] = {
        {".tenvra-" + dead + "-0.tmp", true, false, true, true},
        {".tenvra-" + dead + "-17.tmp", true, false, true, true},
        // Just left by a killed writer: its free lock says so; on a share it may be another
        // host's writer, whose lock we may not see.
        {".tenvra-" + dead + "-1.tmp", false, false, true, false},
        {".tenvra-" + dead + "-2.tmp", false, true, false, false},
        {".tenvra-" + dead + "-3.tmp", true, true, false, true},
        {".tenvra-1-0.tmp", true, false, false, false},              // a live process
        {".tenvra-" + self + "-900.tmp", true, false, false, false}, // ours, in use
        {".tenvra-" + dead + "-0.tmp.keep", true, false, false, false},
        {".tenvra-0" + dead + "-0.tmp", true, false, false, false},
        {"tenvra-" + dead + "-0.tmp", true, false, false, false},
        {"A12151030.007", true, false, false, false},
    };
    for (const bool share : {false, true}) {
        // Static, so that the replacement, which captures nothing, can read it; it is set anew for
        // both rounds.
        static long s_kind;
        s_kind = share ? 0x6969 /* nfs */ : 0xEF53 /* ext4 */;
        CFileNamingCalls calls = SystemFileNamingCalls();
        // Fills in only the type of the file system and reports success, so both kinds of folder
        // can be tried on one disk.
        calls.folderSystem = [](int, struct statfs* info) { return info->f_type = s_kind, 0; };
        SetFileNamingCalls(calls);
        SCOPED_TRACE(share ? "network file system" : "local file system");
        // The second round needs an empty folder, or the files kept by the first would be counted
        // again.
        ASSERT_EQ(std::system(("rm -rf '" + m_dir + "' && mkdir '" + m_dir + "'").c_str()), 0);
        std::vector<std::string> kept;
        std::vector<int> locks;
        int stale = 0;
        for (const Case& c : cases) {
            std::string path = Put(c.name, "x");
            if (c.old) {
                // Set after the file is written, as writing would make it new again. An hour is
                // well past the one-minute limit.
                timespec times[2] = {{std::time(nullptr) - 3600, 0},
                                     {std::time(nullptr) - 3600, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            }
            if (c.held) {
                // The descriptor stays open until the sweep is over, because closing it would free
                // the lock. A flock lock belongs to the open file, so it also blocks another
                // descriptor of this same process.
                locks.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
            }
            if (share ? c.goesOnAShare : c.goesHere) {
                ++stale;
            } else {
                kept.push_back(c.name);
            }
        }
        // A link of the stale form is not a file we made.
        const std::string link = ".tenvra-" + dead + "-5.tmp";
        // The link points to a regular file in the folder, so a check that followed it would see
        // an ordinary file. In the local round a new, unlocked file with such a name would go,
        // which leaves its being a link as the reason to keep it.
        ASSERT_EQ(symlink("A12151030.007", (m_dir + "/" + link).c_str()), 0);
        kept.push_back(link);
        std::sort(kept.begin(), kept.end());
        if (share) {
            // A write leaves the folder's other files alone: the sweep is the start's.
            const std::size_t before = Names(m_dir).size();
            std::string chosen;
            ASSERT_EQ(
                WriteNewFileAtomic([this](int i) { return Numbered(i); }, 1, "new", 3, chosen), 0);
            EXPECT_EQ(Names(m_dir).size(), before + 1);
            // Put in at its sorted place, as Names returns a sorted list: "A1-1.007" comes before
            // "A12151030.007" because "-" sorts before "2".
            kept.insert(std::lower_bound(kept.begin(), kept.end(), "A1-1.007"), "A1-1.007");
        }
        // Three files go in either round, but not the same three: "-1" goes only on the local file
        // system and "-3" only on the share. The count alone would not show a mix-up, so the names
        // are compared too.
        EXPECT_EQ(RemoveStaleTemporaryFiles(m_dir), stale);
        EXPECT_EQ(Names(m_dir), kept);
        for (int fd : locks) {
            close(fd);
        }
    }
}

TEST_F(AtomicFile, AWriterHoldsItsTemporaryFileLockedWhileItHasAName) {
    // Seen from a descriptor of its own, as a sweep in another process would see it.
    static int s_lockResult;
    s_lockResult = 0;
    CFileNamingCalls watched = SystemFileNamingCalls();
    // Without unnamed files the writer has to use a temporary name, which is the case where a
    // sweep could come across it.
    watched.openUnnamed = [](const char*, int, mode_t) { return errno = EOPNOTSUPP, -1; };
    watched.renameNoReplace = [](const char* from, const char* to) {
        int fd = open(from, O_RDONLY | O_CLOEXEC);
        // A new descriptor does not share the writer's lock, so EWOULDBLOCK shows that the writer
        // still holds it just before the rename. Closing this descriptor leaves that lock alone,
        // which would not hold for fcntl locks.
        s_lockResult = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        close(fd);
        return SystemFileNamingCalls().renameNoReplace(from, to);
    };
    SetFileNamingCalls(watched);
    std::string chosen;
    ASSERT_EQ(WriteNewFileAtomic([this](int i) { return Numbered(i); }, 1, "new", 3, chosen), 0);
    // The result starts at 0, so this also fails if the rename was never called.
    EXPECT_EQ(s_lockResult, EWOULDBLOCK);
    EXPECT_EQ(Slurp(chosen), "new");
}
