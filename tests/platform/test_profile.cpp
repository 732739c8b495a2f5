/*
 * Checks the settings store against real files in temporary folders, and the in-memory store
 * against the same expectations. Values are written through one profile object and usually read
 * through a later one, so they cannot come from the first object's own state. The harder cases are
 * bytes that are no UTF-8, a file changed by another copy, and a named pipe in place of the file.
 * QSettings takes its path for the whole process, so it has to be set before a profile is created.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

#include "fifo_guard.h"
#include "platform/profile.h"

namespace {

// Points the native user-scope settings at a temporary home for one test.
class ProfileInTemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        // Applies to settings objects created from here on, so the tests create their profiles in
        // the body and not as fixture members.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    }
    QTemporaryDir m_home;
};

} // namespace

TEST_F(ProfileInTemporaryHome, MissingValuesGiveDefaultsAndWritesRoundTrip) {
    {
        CQtProfile profile("Vantrel7B", "Tenvra7BU");
        EXPECT_EQ(profile.GetInt("TenvraKE_1", "waveColor", 1234), 1234);
        EXPECT_EQ(profile.GetString("TenvraKE_1", "dataFolder", "none"), "none");
        EXPECT_TRUE(profile.WriteInt("TenvraKE_1", "waveColor", -5));
        EXPECT_TRUE(profile.WriteString("TenvraKE_1", "animalNo", "A 12/x"));
        // Guards the user's own settings: the file must lie inside the temporary home.
        EXPECT_NE(profile.FileName().find(m_home.path().toStdString()), std::string::npos);
    }
    CQtProfile reopened("Vantrel7B", "Tenvra7BU");
    EXPECT_EQ(reopened.GetInt("TenvraKE_1", "waveColor", 0), -5);
    EXPECT_EQ(reopened.GetString("TenvraKE_1", "animalNo", ""), "A 12/x");
    // Another section or application is another place.
    EXPECT_EQ(reopened.GetInt("TenvraKE_2", "waveColor", 9), 9);
    CQtProfile other("Vantrel7B", "Tenvra7BU-sim");
    EXPECT_EQ(other.GetInt("TenvraKE_1", "waveColor", 9), 9);
}

TEST_F(ProfileInTemporaryHome, AValueOfTheWrongTypeReadsAsTheDefault) {
    CQtProfile profile("Vantrel7B", "Tenvra7BU");
    profile.WriteString("S", "notANumber", "12abc");
    // 99999999999 is above 2147483647, the largest 32-bit int, and must give the default instead
    // of a wrapped number.
    profile.WriteString("S", "huge", "99999999999");
    // The spaces are ignored when it is read as a number, but kept when it is read as text.
    profile.WriteString("S", "spaced", " 42 ");
    EXPECT_EQ(profile.GetInt("S", "notANumber", 3), 3);
    EXPECT_EQ(profile.GetInt("S", "huge", 3), 3);
    EXPECT_EQ(profile.GetInt("S", "spaced", 3), 42);
    EXPECT_EQ(profile.GetString("S", "spaced", ""), " 42 ");
}

TEST_F(ProfileInTemporaryHome, ABytePathThatIsNoUtf8SurvivesTheRoundTrip) {
    // 0xE9 opens a three-byte UTF-8 sequence, yet a plain "t" follows, and 0xFF never occurs in
    // UTF-8. A simple conversion to Qt text would lose both bytes.
    const std::string folder = "/data/\xE9tude\xFF/";
    {
        CQtProfile profile("Vantrel7B", "Tenvra7BU");
        ASSERT_TRUE(profile.WriteString("TenvraKE_1", "dataFolder", folder));
        // Valid UTF-8 goes through the same store, to show that keeping odd bytes does not alter
        // ordinary text.
        EXPECT_TRUE(profile.WriteString("TenvraKE_1", "comment", "\xC3\xA9t\xC3\xA9"));
    }
    CQtProfile reopened("Vantrel7B", "Tenvra7BU");
    EXPECT_EQ(reopened.GetString("TenvraKE_1", "dataFolder", ""), folder);
    EXPECT_EQ(reopened.GetString("TenvraKE_1", "comment", ""), "\xC3\xA9t\xC3\xA9");
}

TEST_F(ProfileInTemporaryHome, WhatAnotherCopyWroteIsReadAfterARefresh) {
    CQtProfile profile("Vantrel7B", "Tenvra7BU");
    ASSERT_TRUE(profile.WriteString("TenvraKE_1", "ID_NO", "111"));
    ASSERT_EQ(profile.GetString("TenvraKE_1", "ID_NO", ""), "111");
    // The file as another copy of the program leaves it, the same size as before.
    {
        // Written past the profile, which has already read 111, so only Refresh can bring in the
        // new value.
        std::ofstream out(profile.FileName(), std::ios::trunc);
        out << "[TenvraKE_1]\nID_NO=222\n";
    }
    // With the size unchanged, the modification time is what gives the change away. Five seconds
    // ahead makes it differ even when both writes fall into one clock tick; UTIME_OMIT leaves the
    // access time alone.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, profile.FileName().c_str(), later, 0), 0);
    profile.Refresh();
    EXPECT_EQ(profile.GetString("TenvraKE_1", "ID_NO", ""), "222");
    // A refresh with nothing changed keeps what was read, and what is written stays.
    ASSERT_TRUE(profile.WriteString("TenvraKE_1", "COMMENT", "kept"));
    profile.Refresh();
    EXPECT_EQ(profile.GetString("TenvraKE_1", "ID_NO", ""), "222");
    // A new object shows that the write also reached the place where other copies look.
    EXPECT_EQ(CQtProfile("Vantrel7B", "Tenvra7BU").GetString("TenvraKE_1", "COMMENT", ""), "kept");
}

TEST_F(ProfileInTemporaryHome, ANamedPipeAsTheProfileIsNeverOpenedAndDefaultsAreUsed) {
    // This profile is gone at the end of the statement, before the pipe takes the file's place.
    std::string file = CQtProfile("Vantrel7B", "Tenvra7BU").FileName();
    // A pipe cannot be made in a folder that does not exist, and so far nothing has been written
    // to create it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(file)).path()));
    CFifoGuard fifo(file);
    ASSERT_TRUE(fifo.Made());
    {
        CQtProfile profile("Vantrel7B", "Tenvra7BU");
        EXPECT_EQ(profile.GetInt("TenvraKE_1", "waveColor", 1234), 1234);
        EXPECT_EQ(profile.GetString("TenvraKE_1", "dataFolder", "none"), "none");
        // Reads fall back silently, but a write must report that it was not stored.
        EXPECT_FALSE(profile.WriteInt("TenvraKE_1", "waveColor", 5));
        EXPECT_NE(profile.OpenProblem().find(file), std::string::npos) << profile.OpenProblem();
        EXPECT_NE(profile.OpenProblem().find("not a regular file"), std::string::npos);
    }
    // Opening a pipe for reading normally blocks until a writer appears, so the kind of file has
    // to be checked before it is opened.
    EXPECT_FALSE(fifo.Done()) << "the profile waited on the pipe";
    // Another application name leads to another file, which the pipe does not affect.
    EXPECT_TRUE(CQtProfile("Vantrel7B", "Tenvra7BU-sim").OpenProblem().empty());
}

TEST(ProfileInAFolderNamedInBytes, ASettingsFolderWhoseNameIsNoUtf8IsUsedAsNamed) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const std::string config = base.path().toStdString() + "/\xE9t\xE9/.config";
    const char* had = std::getenv("XDG_CONFIG_HOME");
    // Copied before the setenv below, which may invalidate the pointer; after that, had is only
    // compared with null.
    const std::string saved = had != nullptr ? had : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // As Qt sets its user path from that folder: as text, its odd bytes lost.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QFile::decodeName(config.c_str()));
    {
        CQtProfile profile("Vantrel7B", "Tenvra7BU");
        // The name must come from the bytes of the variable, since the path given to Qt above has
        // already lost them.
        EXPECT_EQ(profile.FileName(), config + "/Vantrel7B/Tenvra7BU.conf");
        EXPECT_TRUE(profile.WriteString("TenvraKE_1", "ID_NO", "123"));
        EXPECT_TRUE(profile.OpenProblem().empty());
    }
    struct stat info {};
    EXPECT_EQ(::stat((config + "/Vantrel7B/Tenvra7BU.conf").c_str(), &info), 0);
    // Nothing was made beside it under the name Qt's text gives.
    std::vector<std::string> names;
    // A folder made under the decoded name would show up here as a second entry.
    for (const auto& entry : std::filesystem::directory_iterator(base.path().toStdString())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"\xE9t\xE9"});
    EXPECT_EQ(CQtProfile("Vantrel7B", "Tenvra7BU").GetString("TenvraKE_1", "ID_NO", ""), "123");
    // The environment belongs to the whole process, so later tests need the old state back, unset
    // included.
    if (had != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(MemoryProfile, BehavesAsTheNativeOne) {
    CMemoryProfile profile;
    EXPECT_EQ(profile.GetInt("S", "k", 7), 7);
    profile.WriteInt("S", "k", 12);
    profile.WriteString("S", "t", "x1");
    EXPECT_EQ(profile.GetInt("S", "k", 7), 12);
    // A number written as an int can be read as text, while the text "x1" gives the default when
    // read as an int.
    EXPECT_EQ(profile.GetString("S", "k", ""), "12");
    EXPECT_EQ(profile.GetInt("S", "t", 7), 7);
    EXPECT_EQ(profile.Keys("S"), (std::vector<std::string>{"k", "t"}));
    // Only the two writes count, not the reads.
    EXPECT_EQ(profile.WriteCount(), 2u);
}
