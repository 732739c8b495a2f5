// What other programs of the user see of this one: the window property and its commands,
// and the companion start.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/ids.h"
#include "platform/msg_queue.h"
#include "platform/process.h"
#include "platform/window_property.h"

namespace {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tenvra-outside-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    std::string m_dir;
};

} // namespace

TEST_F(TempFolder, WindowPropertyAnswersItsValueAndTakesOnlyTheOutsideCommands) {
    CMsgQueue frame;
    CWindowProperty property(frame, m_dir);
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "");
    ASSERT_TRUE(property.Set(kWindowPropertyUnopened));

    struct stat st {};
    ASSERT_EQ(stat(property.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u); // closed to group and others
    EXPECT_EQ(ListWindowProperties(m_dir), std::vector<std::string>{property.SocketPath()});
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "Vantrel-TenvraKQ-Window 15");
    ASSERT_TRUE(property.Set((4 + 256) & 0xFFF));
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "Vantrel-TenvraKQ-Window 260");

    for (unsigned id : {ID_VIEW_WAVE, ID_VIEW_RESULT, ID_DEV_VIEW, ID_DEV_CLOCK}) {
        EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "COMMAND " + std::to_string(id)),
                  "OK");
        auto posted = frame.Take(5000);
        ASSERT_TRUE(posted.has_value());
        EXPECT_EQ(posted->msg, WM_COMMAND);
        EXPECT_EQ(posted->wParam, id);
    }
    for (const char* bad : {"COMMAND 32782", "COMMAND 32771x", "COMMAND", "DELETE"}) {
        EXPECT_EQ(QueryWindowProperty(property.SocketPath(), bad), "ERR") << bad;
    }
    EXPECT_EQ(frame.Pending(), 0u);

    property.Remove();
    property.Remove();
    EXPECT_NE(stat(property.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(QueryWindowProperty(property.SocketPath(), "GET"), "");
}

TEST_F(TempFolder, CompanionStartsFromTheGivenFolderOnly) {
    std::string script = m_dir + "/companion";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    }
    chmod(script.c_str(), 0700);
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
