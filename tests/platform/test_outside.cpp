// What other programs of the user see of this one: the window property and its commands,
// and the companion start.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/debug_log.h"
#include "platform/ids.h"
#include "platform/msg_queue.h"
#include "platform/process.h"
#include "platform/window_property.h"

namespace {

// Gives each test a folder of its own. mkdtemp creates it with mode 0700, which the window
// property needs, as it refuses a folder open to others.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tenvra-outside-XXXXXX";
        // mkdtemp replaces the X's in place, so dir has to be a writable array and is copied only
        // afterwards.
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    std::string m_dir;
};

// A client that sends its request one byte every 100 ms for five seconds and never ends
// the line, as a stuck or hostile program of the user might.
class CTrickler {
public:
    explicit CTrickler(const std::string& socketPath) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // socketPath must be shorter than sun_path; the zeroed rest of the structure ends the
        // string.
        std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before the thread starts and not changed after, so the thread may read it without an
        // atomic.
        m_bConnected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        m_thread = std::thread([this] {
            for (int i = 0; i < 50 && m_bConnected && !m_bStop; ++i) {
                // MSG_NOSIGNAL makes a closed connection an error return; otherwise SIGPIPE would
                // end the whole test program.
                if (send(m_fd, "G", 1, MSG_NOSIGNAL) != 1) {
                    m_bDropped = true; // the server gave up on us
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // True only when the loop ended without being stopped or dropped. A failed connect
            // ends it at once and counts as finished too, so the tests check Connected first.
            m_bFinished = !m_bStop;
        });
    }
    ~CTrickler() {
        // The order matters: the thread uses m_fd until it is joined, so the descriptor is closed
        // last. The join can take one sleep of 100 ms.
        m_bStop = true;
        m_thread.join();
        close(m_fd);
    }
    CTrickler(const CTrickler&) = delete;
    CTrickler& operator=(const CTrickler&) = delete;

    bool Connected() const { return m_bConnected; }
    bool Finished() const { return m_bFinished; }
    bool Dropped() const { return m_bDropped; }

private:
    int m_fd = -1;
    bool m_bConnected = false;
    std::atomic<bool> m_bStop{false}, m_bFinished{false}, m_bDropped{false};
    std::thread m_thread;
};

} // namespace

TEST_F(TempFolder, WindowPropertyAnswersItsValueAndTakesOnlyTheOutsideCommands) {
    CMsgQueue frame;
    CWindowProperty property(frame, m_dir);
    // Before the first Set nobody answers, and the query gives an empty string.
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "");
    ASSERT_TRUE(property.Set(kWindowPropertyUnopened));

    struct stat st {};
    ASSERT_EQ(stat(property.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u); // closed to group and others
    EXPECT_EQ(ListWindowProperties(m_dir), std::vector<std::string>{property.SocketPath()});
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "Vantrel-TenvraKQ-Window 15");
    // The mask leaves 260 as it is, since it is below 4096. A value cut to one byte would read
    // back as 4, and the second Set must replace the first.
    ASSERT_TRUE(property.Set((4 + 256) & 0xFFF));
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "Vantrel-TenvraKQ-Window 260");

    for (unsigned id : {ID_VIEW_WAVE, ID_VIEW_RESULT, ID_DEV_VIEW, ID_DEV_CLOCK}) {
        EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "COMMAND " + std::to_string(id)),
                  "OK");
        // An OK alone is not enough: the command must also arrive in the frame's queue as
        // WM_COMMAND with its number in wParam.
        auto posted = frame.Take(5000);
        ASSERT_TRUE(posted.has_value());
        EXPECT_EQ(posted->msg, WM_COMMAND);
        EXPECT_EQ(posted->wParam, id);
    }
    // Two of these come to 32771 if cut to 32 bits: 4295000067 is 2^32 + 32771, and -4294934525 +
    // 2^32 is 32771. The others have a sign, a leading zero, a trailing letter, a second space, no
    // number, an unknown verb or a number not open to outsiders.
    for (const char* bad :
         {"COMMAND 32782", "COMMAND 32771x", "COMMAND", "DELETE", "COMMAND 4295000067",
          "COMMAND +32773", "COMMAND 032775", "COMMAND -4294934525", "COMMAND  32771"}) {
        EXPECT_EQ(QueryWindowProperty(property.SocketPath(), bad), "ERR") << bad;
    }
    // A refused command must leave nothing behind in the queue.
    EXPECT_EQ(frame.Pending(), 0u);

    property.Remove();
    // Removing twice must do no harm; after it the socket file is gone and a query finds nobody.
    property.Remove();
    EXPECT_NE(stat(property.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "");
}

TEST_F(TempFolder, ASlowClientNeitherDelaysOthersNorHoldsUpWithdrawal) {
    CMsgQueue frame;
    CWindowProperty property(frame, m_dir);
    ASSERT_TRUE(property.Set(kWindowPropertyUnopened));
    {
        CTrickler slow(property.SocketPath());
        ASSERT_TRUE(slow.Connected());
        EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "Vantrel-TenvraKQ-Window 15");
        // The slow client needs 50 bytes at 100 ms, about five seconds, so not being finished
        // shows that the answer came earlier.
        EXPECT_FALSE(slow.Finished()) << "the answer waited for the slow client";
        // One deadline for the whole line: the trickle does not keep the connection.
        for (int i = 0; i < 500 && !slow.Dropped() && !slow.Finished(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(slow.Dropped());
    }
    CTrickler slow(property.SocketPath());
    ASSERT_TRUE(slow.Connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // its first bytes are in
    property.Remove();
    EXPECT_FALSE(slow.Finished()) << "withdrawing waited for the slow client";
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "");
}

TEST_F(TempFolder, AFolderThatIsNotPrivateIsNamedAsTheProblem) {
    CMsgQueue frame;
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    CWindowProperty open(frame, m_dir);
    EXPECT_FALSE(open.Set(kWindowPropertyUnopened));
    EXPECT_NE(errno, ENAMETOOLONG);
    EXPECT_NE(open.Problem().find(m_dir + " is open to other users"), std::string::npos)
        << open.Problem();
    // With the mode private again, the owner is the only thing left to object to below.
    ASSERT_EQ(chmod(m_dir.c_str(), 0700), 0);
    // Giving a folder to another user takes root, so this part is left out for ordinary users.
    if (geteuid() == 0 && chown(m_dir.c_str(), 12345, 12345) == 0) {
        CWindowProperty foreign(frame, m_dir);
        EXPECT_FALSE(foreign.Set(kWindowPropertyUnopened));
        EXPECT_NE(foreign.Problem().find(m_dir + " belongs to another user"), std::string::npos)
            << foreign.Problem();
    }
    // Position 0 means that the text begins with the folder's name.
    EXPECT_EQ(PrivateFolderProblem(m_dir + "/none").find(m_dir + "/none: "), 0u);
}

TEST_F(TempFolder, CompanionStartsFromTheGivenFolderOnly) {
    std::string script = m_dir + "/companion";
    {
        std::ofstream out(script);
        // A detached process is not ours to wait for, so the script leaves a file beside itself as
        // the sign that it ran.
        out << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    }
    chmod(script.c_str(), 0700);
    // Refused are a name that is not in the folder, a folder given as a relative path, and a name
    // that climbs out of the folder.
    EXPECT_FALSE(StartDetached(m_dir, "missing"));
    EXPECT_FALSE(StartDetached("relative/folder", "companion"));
    EXPECT_FALSE(StartDetached(m_dir, "../companion"));
    ASSERT_TRUE(StartDetached(m_dir, "companion"));
    struct stat st {};
    for (int i = 0; i < 500 && stat((m_dir + "/started").c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stat((m_dir + "/started").c_str(), &st), 0);
}

TEST_F(TempFolder, AnotherCopyGetsItsArgumentsAsGivenWithNoShellBetween) {
    const std::string script = m_dir + "/copy";
    {
        std::ofstream out(script);
        // The arguments go to args.part first and the rename comes last, so the loop below sees
        // args only once it is complete.
        out << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >args.part\nmv args.part args\n";
    }
    chmod(script.c_str(), 0700);
    // A shell would split the last argument at its space and run the touch; here it must come back
    // as one line.
    const std::vector<std::string> args{"--device", "2", "--simulate=2,5", "a b;$(touch x)"};
    ASSERT_TRUE(StartDetached(m_dir, "copy", args));
    struct stat st {};
    for (int i = 0; i < 500 && stat((m_dir + "/args").c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(m_dir + "/args");
    std::vector<std::string> got;
    // One line stands for one argument, so no argument in the list may hold a newline.
    for (std::string line; std::getline(in, line);) {
        got.push_back(line);
    }
    EXPECT_EQ(got, args);
    EXPECT_NE(stat((m_dir + "/x").c_str(), &st), 0) << "nothing was run by a shell";
}
