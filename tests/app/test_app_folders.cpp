// The program's folders under the documents folder.
#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "app/app_folders.h"
#include "platform/paths.h"
#include "platform/prompt.h"

namespace fs = std::filesystem;

namespace {

class ProgramFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_docs = m_dir.path().toStdString() + "/";
    }
    QTemporaryDir m_dir;
    std::string m_docs;
    CScriptedPrompt m_prompt;
};

TEST_F(ProgramFolders, FirstStartCreatesTheThreeAndASecondStartNothing) {
    CreateProgramFolders(m_docs, m_prompt);
    EXPECT_TRUE(m_prompt.Asks().empty());
    for (const char* folder : {"VantrelFiles", "VantrelFiles/TenvraKW",
                               "VantrelFiles/TenvraKW/Preference"}) {
        EXPECT_TRUE(fs::is_directory(m_docs + folder)) << folder;
    }
    const auto before = fs::last_write_time(m_docs + "VantrelFiles/TenvraKW");
    CreateProgramFolders(m_docs, m_prompt);
    EXPECT_TRUE(m_prompt.Asks().empty());
    EXPECT_EQ(fs::last_write_time(m_docs + "VantrelFiles/TenvraKW"), before);
}

TEST_F(ProgramFolders, AMissingDocumentsFolderIsMadeFirst) {
    const std::string docs = m_docs + "fresh-account/Documents/";
    CreateProgramFolders(docs, m_prompt);
    EXPECT_TRUE(m_prompt.Asks().empty());
    EXPECT_TRUE(fs::is_directory(docs + "VantrelFiles/TenvraKW/Preference"));
}

// Copies started together on a fresh account make the folders at the same moment: a folder
// another copy made first is no error.
TEST_F(ProgramFolders, CopiesStartedTogetherEachFindTheFoldersWithoutABox) {
    constexpr int kCopies = 8;
    for (int round = 0; round < 20; ++round) {
        const std::string docs = m_docs + "account-" + std::to_string(round) + "/";
        std::vector<CScriptedPrompt> prompts(kCopies);
        std::vector<std::thread> copies;
        for (CScriptedPrompt& prompt : prompts) {
            copies.emplace_back([&docs, &prompt] { CreateProgramFolders(docs, prompt); });
        }
        for (std::thread& copy : copies) {
            copy.join();
        }
        for (const CScriptedPrompt& prompt : prompts) {
            EXPECT_TRUE(prompt.Asks().empty()) << "round " << round << ": "
                                               << prompt.Asks().front().caption;
        }
        EXPECT_TRUE(fs::is_directory(docs + "VantrelFiles/TenvraKW/Preference"));
    }
}

TEST_F(ProgramFolders, AFirstFolderThatCannotBeMadeGivesOneBoxPerFolder) {
    // A file where the first folder belongs: root or not, nothing can be created below it.
    std::ofstream(m_docs + "VantrelFiles") << "not a folder";
    CreateProgramFolders(m_docs, m_prompt);
    const std::vector<std::string> folders = ::ProgramFolders(m_docs);
    ASSERT_EQ(m_prompt.Asks().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const CPromptAsk& ask = m_prompt.Asks()[i];
        EXPECT_EQ(ask.kind, CPromptAsk::Message);
        EXPECT_EQ(ask.caption, "Error : Create Directory[for Preference :" + folders[i] + "]");
        EXPECT_EQ(ask.flags, MB_ICONINFORMATION);
        EXPECT_EQ(ask.text, SystemErrorText(i == 0 ? EEXIST : ENOTDIR));
    }
}

} // namespace
