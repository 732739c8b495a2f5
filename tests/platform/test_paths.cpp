// The documents folder and paths shown to people, for names that are no UTF-8.
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "platform/paths.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class CEnvGuard {
public:
    CEnvGuard(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        m_old = old != nullptr ? old : "";
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~CEnvGuard() {
        if (m_had) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    std::string m_old;
};

} // namespace

TEST(PathForDisplay, ShowsUtf8AsItIsAndMarksEveryOtherByte) {
    const struct {
        const char* path;
        const char* shown;
        bool utf8;
    } cases[] = {
        {"/data/caf\xC3\xA9/", "/data/caf\xC3\xA9/", true},
        {"/data/\xE2\x82\xAC \xF0\x9F\x90\x81/", "/data/\xE2\x82\xAC \xF0\x9F\x90\x81/", true},
        {"/data/\xE9tude\xFF/", "/data/\\xE9tude\\xFF/", false}, // Latin-1
        {"/a\xC0\xAF", "/a\\xC0\\xAF", false},                   // overlong "/"
        {"/a\xED\xA0\x80", "/a\\xED\\xA0\\x80", false},          // a surrogate
        {"/a\xF4\x90\x80\x80", "/a\\xF4\\x90\\x80\\x80", false}, // beyond U+10FFFF
        {"/a\xE2\x82", "/a\\xE2\\x82", false},                   // cut short at the end
        {"/a\xE2\x82/b", "/a\\xE2\\x82/b", false},               // cut short inside
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathForDisplay(c.path), c.shown) << c.shown;
        EXPECT_EQ(IsUtf8Text(c.path), c.utf8) << c.shown;
    }
}

TEST(DocumentsFolder, AHomeWhoseNameIsNoUtf8KeepsItsBytes) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const std::string home = base.path().toStdString() + "/caf\xE9";
    ASSERT_TRUE(std::filesystem::create_directory(home));
    {
        CEnvGuard setHome("HOME", home.c_str());
        CEnvGuard noConfig("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(DocumentsFolder(), home + "/Documents/");
    }
    // A UTF-8 home is Qt's own answer, unchanged.
    const std::string plain = base.path().toStdString() + "/plain";
    ASSERT_TRUE(std::filesystem::create_directory(plain));
    CEnvGuard setHome("HOME", plain.c_str());
    CEnvGuard noConfig("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DocumentsFolder(), plain + "/Documents/");
}
