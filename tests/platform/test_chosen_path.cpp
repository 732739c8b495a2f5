// Paths from Qt's choosers mapped back onto the bytes on disk, on a real folder tree holding
// names that are no UTF-8; and the real choosers started in such a folder.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chooser_driver.h"
#include "platform/chosen_path.h"
#include "platform/prompt.h"

namespace {

const QString kOdd = QString(QChar(QChar::ReplacementCharacter)); // what Qt reads an odd byte as

QString T(const std::string& s) {
    return QString::fromStdString(s);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// root/plain/, root/caf\xE9/a.007, root/two/a\xE8 and root/two/a\xE9 (which read alike),
// root/plain/A\xE8.007.
class ChosenPath : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-chosen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        for (const char* folder : {"/plain", "/caf\xE9", "/two", "/two/a\xE8", "/two/a\xE9"}) {
            ASSERT_EQ(::mkdir((m_root + folder).c_str(), 0700), 0);
        }
        std::ofstream(m_root + "/caf\xE9/a.007") << "data";
        std::ofstream(m_root + "/plain/A\xE8.007") << "other";
    }
    void TearDown() override { std::system(("rm -rf '" + m_root + "'").c_str()); }

    std::string m_root;
};


void Accept(QFileDialog& box) {
    QMetaObject::invokeMethod(&box, "accept");
}

} // namespace

TEST_F(ChosenPath, EachComponentIsTheEntryOnDiskThatReadsAsIt) {
    const std::string r = m_root;
    const QString q = T(r);
    const struct {
        const char* what;
        QString text;
        bool lastMayBeNew;
        std::string proposed;
        std::string path;  // "" when refused
        std::string error; // a part of the message when refused
    } cases[] = {
        {"plain", q + "/plain/x.007", true, "", r + "/plain/x.007", ""},
        {"a folder whose name is no UTF-8", q + "/caf" + kOdd, false, "", r + "/caf\xE9", ""},
        {"a new file in it", q + "/caf" + kOdd + "/new.007", true, "", r + "/caf\xE9/new.007", ""},
        {"a file in it", q + "/caf" + kOdd + "/a.007", false, "", r + "/caf\xE9/a.007", ""},
        {"two entries that read alike", q + "/two/a" + kOdd, false, "", "",
         "The names a\\xE8, a\\xE9 in " + r + "/two read alike"},
        {"a folder that is not there", q + "/gone" + kOdd + "/x.007", true, "", "",
         "is not found in " + r + "."},
        {"a file that is not there", q + "/caf" + kOdd + "/b" + kOdd, false, "", "",
         "is not found in " + r + "/caf\\xE9."},
        // The proposed name left as it was keeps its bytes, though another reads alike.
        {"the proposed name", q + "/plain/A" + kOdd + ".007", true, "A\xE9.007",
         r + "/plain/A\xE9.007", ""},
        {"not a full path", "plain/x.007", true, "", "", "no full path"},
    };
    for (const auto& c : cases) {
        std::string path, error;
        const bool ok = ResolveChosenPath("", c.text, c.lastMayBeNew, c.proposed, path, error);
        EXPECT_EQ(ok, !c.path.empty()) << c.what << ": " << error;
        if (ok) {
            EXPECT_EQ(path, c.path) << c.what;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST_F(ChosenPath, AChooserStartsInAFolderOfOddBytesThroughAnAliasThatKeepsThem) {
    const std::string odd = m_root + "/caf\xE9";
    {
        const CChooserStart start(odd + "/");
        ASSERT_TRUE(start.Text().startsWith("/proc/self/fd/")) << start.Text().toStdString();
        EXPECT_EQ(QDir(start.Text()).entryList(QDir::Files), QStringList{"a.007"});
        EXPECT_EQ(start.AliasedFolder(), m_root + "/caf\\xE9");
        std::string path, error;
        ASSERT_TRUE(start.Resolve(start.Text(), false, path, error)) << error;
        EXPECT_EQ(path, odd);
        ASSERT_TRUE(start.Resolve(start.Text() + "/b.007", true, path, error)) << error;
        EXPECT_EQ(path, odd + "/b.007");
        // Chosen elsewhere: mapped from the root.
        ASSERT_TRUE(start.Resolve(T(m_root) + "/plain", false, path, error)) << error;
        EXPECT_EQ(path, m_root + "/plain");
    }
    {
        const CChooserStart start(odd + "/A\xE9.007");
        EXPECT_TRUE(start.Text().endsWith("/A" + kOdd + ".007")) << start.Text().toStdString();
        std::string path, error;
        ASSERT_TRUE(start.Resolve(start.Text(), true, path, error)) << error;
        EXPECT_EQ(path, odd + "/A\xE9.007");
    }
    const CChooserStart plain(m_root + "/plain/x.007");
    EXPECT_EQ(plain.Text(), T(m_root + "/plain/x.007"));
    EXPECT_EQ(plain.AliasedFolder(), "");
}

TEST_F(ChosenPath, TheRealChoosersGiveBackTheBytesOfAFolderOfOddBytes) {
    const std::string odd = m_root + "/caf\xE9";
    CQtPrompt prompt;

    // The folder chooser left as it was: the same folder, byte for byte.
    WhenChooserShown([](QFileDialog& box) {
        EXPECT_NE(box.windowTitle().indexOf("caf\\xE9"), -1) << box.windowTitle().toStdString();
        Accept(box);
    });
    EXPECT_EQ(prompt.BrowseFolder("Select Datafile Folder", odd + "/"),
              std::optional<std::string>(odd));

    // Save As there: the proposed name and a typed one land in that folder.
    const CFileRequest save{"Save As", odd + "/A\xE9.007", "", "007"};
    WhenChooserShown([](QFileDialog& box) {
        // With TENVRA_SHOTS=DIR set, the chooser as shown, for a person to look at.
        if (const char* dir = std::getenv("TENVRA_SHOTS")) {
            box.grab().save(QDir(dir).filePath("save-as-odd-folder.png"));
        }
        Accept(box);
    });
    EXPECT_EQ(prompt.SaveAs(save), std::optional<std::string>(odd + "/A\xE9.007"));
    WhenChooserShown([](QFileDialog& box) {
        auto* name = box.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("copy");
        Accept(box);
    });
    EXPECT_EQ(prompt.SaveAs(save), std::optional<std::string>(odd + "/copy.007"));

    // Open: a file listed there.
    WhenChooserShown([](QFileDialog& box) {
        auto* name = box.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("a.007");
        Accept(box);
    });
    EXPECT_EQ(prompt.OpenFile({"Open Data File", odd + "/", "Data files (*.*)"}),
              std::optional<std::string>(odd + "/a.007"));
    EXPECT_FALSE(Exists(m_root + "/A\xE9.007")) << "nothing written beside the folder";
}
