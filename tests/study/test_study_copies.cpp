// Copies of the program writing one store at once, as processes: four monitors' copies
// writing 250 measurements each leave exactly 1,000 rows in one valid chain; writers killed
// (SIGKILL) at random moments leave every committed row intact and the chain valid, and the
// rows that waited in the outbox are written by the next start, each once.
//   TENVRA_STORE_KILLS  kills (default 8)
//   TENVRA_STORE_SEED   replays the delays of an earlier run (printed by every run)
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"
#include "study/record_verify.h"
#include "study/sqlite_store.h"
#include "study/study_identity.h"

// Spawn hands this process's environment on to each child through environ, which POSIX leaves to
// the program to declare.
extern char** environ;

namespace {

// One spawned process with the parent's ends of its two pipes. Nothing is released on destruction:
// Wait closes both ends and reaps the process, so each started child must go through Wait once,
// and by only one copy of the struct.
struct CChild {
    pid_t pid = -1;
    FILE* out = nullptr;
    int in = -1; // the child's standard input, for --lock
};

// Runs args[0] as a path, without a PATH search, with its output and input on pipes. A pid of -1
// tells the caller that no process was started. The env entries go before the inherited ones, so a
// lookup that takes the first match, as glibc's getenv does, sees them instead of an inherited
// value of the same name.
CChild Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText(env);
    for (char** e = environ; *e != nullptr; ++e) {
        envText.push_back(*e);
    }
    // The pointers are taken only once envText is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    int out[2];
    int in[2];
    // O_CLOEXEC keeps later children from inheriting the parent's ends. Otherwise a second child
    // would hold the first one's input open, and closing it in Wait would not end that input.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 does not carry the close-on-exec flag, so descriptors 0 and 1
    // survive the exec while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    CChild child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: if it kept the writing end of out, ReadLine would
    // never see the end of the output, even after the child had died.
    close(out[1]);
    close(in[0]);
    child.out = fdopen(out[0], "r");
    child.in = in[1];
    return child;
}

// Returns true only for a line that ended in a newline. Text cut off by a kill gives false, so a
// half-printed id never enters a test's sets.
bool ReadLine(FILE* in, std::string& line) {
    line.clear();
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') {
            return true;
        }
        line += static_cast<char>(c);
    }
    return false;
}

// Reaps the child and gives its exit code, or -1 when a signal ended it. Output is not read here,
// so a child that may print more than the pipe holds must be drained with ReadLine first, or it
// blocks and waitpid does not return.
int Wait(CChild& child) {
    // A lock holder lets go when its input ends.
    if (child.in >= 0) {
        close(child.in);
        child.in = -1;
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (child.out != nullptr) {
        std::fclose(child.out);
        child.out = nullptr;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts the stored rows per id, so that a row written twice shows as 2 and a lost one has no
// entry. If the store does not open, the counts are empty and report stays as the caller passed
// it.
std::map<std::string, int> StoredCounts(const std::string& path, CVerifyReport& report,
                                        std::map<int, int>* perDevice = nullptr) {
    CStoreResult result;
    CSqliteOpenOptions options;
    options.busyTimeoutMs = 10000;
    auto store = OpenSqliteStore(path, result, options);
    EXPECT_TRUE(store) << result.message;
    std::map<std::string, int> counts;
    // EXPECT_TRUE records the failure but goes on, so the null store has to be turned away here.
    if (!store) {
        return counts;
    }
    CStudyRows rows;
    EXPECT_TRUE(store->ReadAll(rows).Ok());
    for (const CStudyMeasurement& m : rows.measurements) {
        counts[m.id] += 1;
        if (perDevice != nullptr) {
            (*perDevice)[m.device] += 1;
        }
    }
    report = VerifyStudyRecord(*store);
    return counts;
}

// An unset or empty variable gives the fallback. Text that does not begin with a number is read as
// 0, not as the fallback.
std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

} // namespace

TEST(StudyCopies, FourMonitorsWriteOneStoreAtOnce) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    std::vector<CChild> children;
    for (int device : {2, 5, 7, 9}) {
        children.push_back(
            Spawn({TENVRA_STORE_WRITER, "--write", path, std::to_string(device), "250"}));
        ASSERT_GT(children.back().pid, 0);
    }
    // A set, so an id printed by two writers would leave fewer than 4 x 250 = 1000 entries.
    std::set<std::string> printed;
    for (CChild& child : children) {
        std::string line;
        while (ReadLine(child.out, line)) {
            // A line with any other first word, such as one for a row that had to wait, fails the
            // test here.
            EXPECT_EQ(line.rfind("stored ", 0), 0u) << line;
            printed.insert(line.substr(line.find(' ') + 1));
        }
        EXPECT_EQ(Wait(child), 0);
    }
    EXPECT_EQ(printed.size(), 1000u);
    CVerifyReport report;
    std::map<int, int> perDevice;
    const std::map<std::string, int> counts = StoredCounts(path, report, &perDevice);
    EXPECT_EQ(counts.size(), 1000u);
    for (const std::string& id : printed) {
        // An id missing from the map is read as 0, because at() would throw and end the test
        // before the other ids are checked.
        EXPECT_EQ(counts.count(id) ? counts.at(id) : 0, 1) << id;
    }
    EXPECT_EQ(perDevice, (std::map<int, int>{{2, 250}, {5, 250}, {7, 250}, {9, 250}}));
    EXPECT_TRUE(report.ok) << report.Summary();
    EXPECT_EQ(report.measurements, 1000u);
    EXPECT_EQ(report.chains, 1u);
}

TEST(StudyCopies, WritersKilledAtRandomMomentsLoseNothingCommitted) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    // The seed fixes the delays only. Where in its work a writer is when the kill lands still
    // depends on the scheduler.
    const std::uint64_t seed = EnvNumber("TENVRA_STORE_SEED", std::random_device{}());
    const std::uint64_t kills = EnvNumber("TENVRA_STORE_KILLS", 8);
    std::printf("TENVRA_STORE_SEED=%llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    // Both sets live across all rounds, as the rounds share one store: stored holds ids reported
    // as written, waiting those reported otherwise and not reported as written since.
    std::set<std::string> stored;
    std::set<std::string> waiting;
    for (std::uint64_t k = 0; k < kills; ++k) {
        // Every other writer finds the store locked, so that its rows wait in the outbox.
        const bool locked = k % 2 == 1;
        CChild lock;
        if (locked) {
            lock = Spawn({TENVRA_STORE_WRITER, "--lock", path});
            std::string line;
            // The writer may start only after the holder has said it has the lock, or it could
            // reach the store first and nothing would wait.
            ASSERT_TRUE(ReadLine(lock.out, line));
            ASSERT_EQ(line, "locked");
        }
        CChild writer = Spawn({TENVRA_STORE_WRITER, "--write", path, "2", "100000", "2000"},
                              {"TENVRA_STORE_BUSY_MS=5"});
        ASSERT_GT(writer.pid, 0);
        // Between 20 and 150 ms, both ends included.
        const long delayUs = std::uniform_int_distribution<long>(20'000, 150'000)(random);
        usleep(static_cast<useconds_t>(delayUs));
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up. If it had already
        // ended, the pid is still its own, since it is reaped only in Wait below.
        kill(writer.pid, SIGKILL);
        std::string line;
        // What the writer printed before its death stays in the pipe and is read now, up to the
        // end of input.
        while (ReadLine(writer.out, line)) {
            const std::string id = line.substr(line.find(' ') + 1);
            if (line.rfind("stored ", 0) == 0) {
                stored.insert(id);
                // A row that waited in an earlier round may be reported as written in a later one,
                // and then moves from one set to the other.
                waiting.erase(id);
            } else {
                waiting.insert(id);
            }
        }
        Wait(writer);
        // The lock is held until the writer is dead, and let go before StoredCounts opens the
        // store.
        if (locked) {
            Wait(lock);
        }
        CVerifyReport report;
        const std::map<std::string, int> counts = StoredCounts(path, report);
        EXPECT_TRUE(report.ok) << "after kill " << k << ": " << report.Summary();
        for (const std::string& id : stored) {
            // Rows of earlier rounds are checked again after each kill. Rows in the store that
            // were never printed are allowed, because a kill can fall between the commit and the
            // print.
            ASSERT_EQ(counts.count(id) ? counts.at(id) : 0, 1) << "after kill " << k << ": " << id;
        }
    }
    // The next start writes what waited.
    CChild next = Spawn({TENVRA_STORE_WRITER, "--write", path, "2", "0"});
    // This writer is asked for 0 new measurements, so the rows it adds are ones that waited.
    EXPECT_EQ(Wait(next), 0);
    CVerifyReport report;
    const std::map<std::string, int> counts = StoredCounts(path, report);
    EXPECT_TRUE(report.ok) << report.Summary();
    for (const std::string& id : waiting) {
        EXPECT_EQ(counts.count(id) ? counts.at(id) : 0, 1) << "waited: " << id;
    }
    // Covers the rows no writer lived to report as well: they too may be there only once.
    for (const auto& [id, n] : counts) {
        EXPECT_EQ(n, 1) << id;
    }
    // The first round with a held lock is k = 1, so TENVRA_STORE_KILLS has to be at least 2 for
    // the lock to play a part.
    EXPECT_FALSE(waiting.empty()) << "no row waited in the outbox: the test saw nothing";
    // access gives 0 for a file that exists; the outbox file must be gone once its rows are
    // written.
    EXPECT_NE(access((path + ".outbox").c_str(), F_OK), 0);
}
