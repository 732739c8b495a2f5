/*
 * Writes records through CDebugLog into a shared memory block and reads them back the way another
 * process would. The fixture closes the channel in use, points the logger at a block name and
 * socket path made for the test, and removes both afterwards. A test that counts announcements
 * must bind the listener before it writes, since the datagrams are read from that socket later.
 * Further tests check how the block name follows the environment, and run the listener program as
 * a child process to judge its output and exit status.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/debug_log.h"

namespace {

// A channel of the test's own (block and socket), and a listener socket bound to it.
class DebugLogChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char dir[] = "/tmp/tenvra-log-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // Shared memory names are system-wide, unlike a path in the fresh folder, so the process
        // id keeps test runs going at the same time apart.
        m_block = "/NX7B-test-" + std::to_string(getpid());
        m_socket = m_dir + "/Debug_logMessage";
        CDebugLog::Close();
        CDebugLog::SetChannel(m_block, m_socket);
    }
    void TearDown() override {
        CDebugLog::Close();
        if (m_listener >= 0) {
            close(m_listener);
        }
        // The socket file has to go first, because rmdir removes only an empty folder. In a test
        // that never bound the listener this unlink just fails, and the result is ignored.
        unlink(m_socket.c_str());
        rmdir(m_dir.c_str());
        shm_unlink(m_block.c_str());
    }

    void BindListener() {
        // Datagrams keep message boundaries, so one recv takes exactly one announcement.
        m_listener = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, m_socket.c_str());
        ASSERT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }

    // Counts the datagrams waiting and uses them up; 100 ms of silence ends the count. A second
    // call would see only what arrived since.
    int Notifications() {
        int n = 0;
        pollfd p{m_listener, POLLIN, 0};
        while (poll(&p, 1, 100) > 0) {
            // Larger than the 4 bytes expected: with a buffer of 4, recv would cut a longer
            // datagram and report 4, and it would be counted.
            unsigned char buf[16];
            if (recv(m_listener, buf, sizeof buf, 0) == 4) {
                ++n;
            }
        }
        return n;
    }

    // Our own view of the block, as a listener would open it.
    std::string BlockBytes() {
        // Gives an empty string if the block can't be opened or read, otherwise
        // DEBUGLOG_RECORD_SIZE bytes. It also fills m_mode and m_size, so call it before checking
        // those.
        int fd = shm_open(m_block.c_str(), O_RDONLY, 0);
        if (fd < 0) {
            return {};
        }
        struct stat st {};
        fstat(fd, &st);
        m_mode = st.st_mode & 0777;
        m_size = st.st_size;
        unsigned char record[DEBUGLOG_RECORD_SIZE];
        bool read = ReadDebugLogBlock(fd, record);
        close(fd);
        // The size is passed because a record may hold zero bytes, at which a string made from the
        // pointer alone would end.
        return read ? std::string(reinterpret_cast<const char*>(record), sizeof record)
                    : std::string();
    }

    std::string m_dir, m_block, m_socket;
    int m_listener = -1;
    mode_t m_mode = 0;
    off_t m_size = 0;
};

// Lowest byte first: 78 56 34 12 gives 0x12345678. Going through unsigned char keeps bytes from
// 0x80 up from being sign-extended, and the top byte is widened before its shift because 0x80 <<
// 24 doesn't fit an int.
std::uint32_t Le32(const std::string& b, int at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
           (static_cast<unsigned char>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

} // namespace

TEST_F(DebugLogChannel, RecordLayoutInAUserOnlyBlock) {
    BindListener();
    // Taken before the write, so the record's time can't be earlier; the check below allows 5
    // seconds for a slow run.
    std::uint32_t before = static_cast<std::uint32_t>(time(nullptr));
    CDebugLog::Write('N', 'P', "Pc->sendCMD: %s", "CR_VIEW");
    std::string b = BlockBytes();
    ASSERT_EQ(b.size(), DEBUGLOG_RECORD_SIZE);
    EXPECT_EQ(m_mode, 0600u);
    EXPECT_EQ(m_size, static_cast<off_t>(DEBUGLOG_BLOCK_SIZE));
    EXPECT_GE(Le32(b, 0), before);
    EXPECT_LE(Le32(b, 0), before + 5);
    EXPECT_EQ(b[4], 'N');
    EXPECT_EQ(b[5], 'P');
    // The text length, low byte first: 13 characters of "Pc->sendCMD: " and 7 of "CR_VIEW" make
    // 20. The text itself starts at byte 8.
    EXPECT_EQ(static_cast<unsigned char>(b[6]) | (static_cast<unsigned char>(b[7]) << 8), 20);
    EXPECT_EQ(b.substr(8, 20), "Pc->sendCMD: CR_VIEW");
    EXPECT_EQ(Notifications(), 1);
}

TEST_F(DebugLogChannel, OnlyTheLatestRecordIsKeptAndEachIsAnnounced) {
    BindListener();
    CDebugLog::Write('N', 'S', "DBT_DEVICEARRIVAL devId:%d", 5);
    CDebugLog::Write('E', 'P', "USB Message catch!");
    CDebugLogRecord r =
        DecodeDebugLogRecord(reinterpret_cast<const unsigned char*>(BlockBytes().data()));
    EXPECT_EQ(r.kind, 'E');
    EXPECT_EQ(r.area, 'P');
    EXPECT_EQ(r.text, "USB Message catch!");
    // Both datagrams wait in the socket although the block holds just the second record.
    EXPECT_EQ(Notifications(), 2);
}

TEST_F(DebugLogChannel, LongTextIsCutTo128BytesWithNoTerminator) {
    std::string text(200, 'x');
    // Marks index 127, the last byte that fits. A writer that kept room for a terminator would
    // lose this 'y', and the comparison would show it.
    text[127] = 'y';
    CDebugLog::Write('N', 'P', "%s", text.c_str());
    std::string b = BlockBytes();
    EXPECT_EQ(static_cast<unsigned char>(b[6]), 128);
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(b.substr(8, 128), text.substr(0, 128));
    // The search runs to the end of the record, so a zero anywhere after the header fails the
    // test.
    EXPECT_EQ(b.find('\0', 8), std::string::npos);
}

TEST_F(DebugLogChannel, WithNoListenerTheRecordIsStillWrittenAndCloseReopens) {
    CDebugLog::Write('N', 'P', "stop thread! ");
    EXPECT_EQ(BlockBytes().substr(8, 13), "stop thread! ");
    CDebugLog::Close();
    CDebugLog::Write('N', 'P', "Usb->close!");
    EXPECT_EQ(BlockBytes().substr(8, 11), "Usb->close!");
}

TEST_F(DebugLogChannel, ABlockShrunkOrReplacedByAnotherProcessNeverHarmsTheWriter) {
    CDebugLog::Write('N', 'P', "before");
    int fd = shm_open(m_block.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0), 0); // a mapped writer would now die of SIGBUS
    close(fd);
    CDebugLog::Write('N', 'P', "after shrinking");
    EXPECT_EQ(
        DecodeDebugLogRecord(reinterpret_cast<const unsigned char*>(BlockBytes().data())).text,
        "after shrinking");

    // This removes just the name; whoever has the old block open keeps it. O_EXCL below then
    // proves that the name leads to a new block, which starts with no bytes.
    ASSERT_EQ(shm_unlink(m_block.c_str()), 0);
    fd = shm_open(m_block.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    CDebugLog::Write('N', 'P', "into the old block"); // harmless; the next channel opens anew
    CDebugLog::Close();
    CDebugLog::Write('N', 'P', "into the new block");
    EXPECT_EQ(BlockBytes().substr(8, 18), "into the new block");
}

TEST(DebugLogNames, EachUserHasABlockOfTheirOwnUnlessTheEnvironmentNamesOne) {
    const char* given = std::getenv(DEBUGLOG_BLOCK_ENV);
    // Copied now, as the pointer from getenv may not survive the setenv calls below.
    const std::string saved = given != nullptr ? given : "";
    const std::string own = "/NX7B-" + std::to_string(geteuid());
    const struct {
        const char* value; // nullptr: not set
        std::string name;
    } cases[] = {
        {nullptr, own},        {"/NX7B-test-42", "/NX7B-test-42"}, {"", own},
        {"/NX7B-", own},       // the prefix alone names no block
        {"/NX7B-a/b", own},    // not one name
        {"/other-block", own}, // not a block of this program
        {"NX7B-test-42", own}, // no leading "/"
    };
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            unsetenv(DEBUGLOG_BLOCK_ENV);
        } else {
            setenv(DEBUGLOG_BLOCK_ENV, c.value, 1);
        }
        EXPECT_EQ(DebugLogDefaultBlockName(), c.name) << (c.value ? c.value : "(unset)");
    }
    // Tests the pointer, not the copy, so a variable that was set but empty is put back as set.
    if (given != nullptr) {
        setenv(DEBUGLOG_BLOCK_ENV, saved.c_str(), 1);
    } else {
        unsetenv(DEBUGLOG_BLOCK_ENV);
    }
}

TEST_F(DebugLogChannel, ListenerToolPrintsEachRecordAsALine) {
    // With --count 2 the tool ends by itself, which gives the fgets loop below its end of file.
    std::string cmd = std::string(TENVRA_LOG_TOOL) + " --block " + m_block + " --socket " +
                      m_socket + " --count 2 2>/dev/null";
    FILE* tool = popen(cmd.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    struct stat st {};
    // popen returns before the tool has bound its socket, so wait for the file to appear, at most
    // 500 times 10 ms, or 5 seconds.
    for (int i = 0; i < 500 && stat(m_socket.c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(stat(m_socket.c_str(), &st), 0) << "listener never bound its socket";
    // The block keeps one record, so without the pause after this write the next could replace it
    // before the tool has read it.
    CDebugLog::Write('N', 'P', "Pc->sendCMD: CR_VIEW");
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // one record at a time
    CDebugLog::Write('N', 'D', "Dev state changed!\x01");
    char line[512];
    std::vector<std::string> lines;
    while (fgets(line, sizeof line, tool) != nullptr) {
        lines.emplace_back(line);
    }
    EXPECT_EQ(pclose(tool), 0);
    ASSERT_EQ(lines.size(), 2u);
    // "YYYY-MM-DD hh:mm:ss N P text"
    EXPECT_EQ(lines[0].size(), 20 + std::string("N P Pc->sendCMD: CR_VIEW\n").size());
    EXPECT_EQ(lines[0].substr(4, 1), "-");
    EXPECT_EQ(lines[0].substr(19), " N P Pc->sendCMD: CR_VIEW\n");
    // The control byte comes out as the four characters \x01. Position 19 is the space after the
    // 19 characters of date and time.
    EXPECT_EQ(lines[1].substr(19), " N D Dev state changed!\\x01\n");
}

// The listener's own output: its help and version on stdout, a wrong option on stderr.
TEST(ListenerTool, HelpAndVersionGoToStdoutWithStatusZero) {
    char dir[] = "/tmp/tenvra-log-tool-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out.txt", err = std::string(dir) + "/err.txt";
    struct CRun {
        int status;
        std::string out, err;
    };
    // stdoutTo "": the file out, then read back.
    const auto run = [&](const std::string& args, const std::string& stdoutTo = "") {
        const int status = std::system((std::string(TENVRA_LOG_TOOL) + " " + args + " >'" +
                                        (stdoutTo.empty() ? out : stdoutTo) + "' 2>'" + err + "'")
                                           .c_str());
        // A file that isn't there reads as an empty string, as the out file does when stdout went
        // elsewhere.
        const auto slurp = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // A tool ended by a signal gives -1, which matches none of the statuses expected below.
        CRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
        unlink(out.c_str());
        return r;
    };
    const CRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: tenvra-log", 0), 0u) << help.out;
    for (const char* option : {"--block", "--socket", "--count", "--version", "--help"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run("-h").out, help.out);
    const CRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tenvra-log " TENVRA_VERSION "\n");
    EXPECT_EQ(version.err, "");
    // Help that never reached its reader is not a success.
    const CRun full = run("--help", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
    // An unknown option, a count out of range and a missing value all give status 2, apart from
    // the 1 of failed output.
    for (const char* wrong : {"--bogus", "--count 0", "--count"}) {
        SCOPED_TRACE(wrong);
        const CRun r = run(wrong);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: tenvra-log"), std::string::npos) << r.err;
    }
    unlink(err.c_str());
    rmdir(dir);
}
