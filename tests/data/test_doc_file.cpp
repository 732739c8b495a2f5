/*
 * Checks how the document turns a finished measurement into a data file: whether to save it, what
 * to call it, what it holds and what the user sees on failure. The usual path is to set
 * preferences, feed the live rings, call TakeResult to fix the snapshot, and then call DecideSave,
 * MakeFileName or WriteDataFile. Effects are read back from the scripted prompt, the frame and the
 * real folder. WriteDataFile returns 0 for a written file and also for a cancelled question, -1
 * for store 0, and 1 for a failed write.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "data/data_file.h"
#include "doc_fixture.h"
#include "platform/paths.h"

namespace {

using DocFile = DocFixture;

// File permissions do not bind root: while a test needs a folder it cannot write, act as an
// ordinary user.
class CAsOrdinaryUser {
public:
    // seteuid changes only the effective user, so the destructor can take root back. If the run
    // did not start as root, nothing changes and m_bDropped stays false.
    CAsOrdinaryUser() {
        if (::geteuid() == 0) {
            m_bDropped = ::seteuid(65534) == 0;
        }
    }
    ~CAsOrdinaryUser() {
        if (m_bDropped) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    // Also true when the run began as an ordinary user and no rights had to be dropped.
    bool Effective() const { return ::geteuid() != 0; }

private:
    bool m_bDropped = false;
};

// DecideSave weighs the setting against the error of the latest result, so each row takes a new
// one: OUTPUT_NO_ERROR saves with error 0 and refuses with 16, while OUTPUT_ALWAYS saves both.
TEST_F(DocFile, DecideSaveFollowsTheCreateDatafileSetting) {
    struct Case {
        int outputFile;
        int error;
        int answer; // 0: no question expected
        bool save;
    } cases[] = {
        {OUTPUT_ALWAYS, 0, 0, true},       {OUTPUT_ALWAYS, 16, 0, true},
        {OUTPUT_NO_ERROR, 0, 0, true},     {OUTPUT_NO_ERROR, 16, 0, false},
        {OUTPUT_NEVER, 0, 0, false},       {OUTPUT_INQUIRE, 0, IDYES, true},
        {OUTPUT_INQUIRE, 16, IDNO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outputFile << "/" << c.error);
        // The count of exactly one ask below is per row, so asks of earlier rows must go.
        m_prompt.ClearAsks();
        m_doc->Pref().SetOutputFile(c.outputFile);
        TakeResult(1, static_cast<std::uint8_t>(c.error));
        if (c.answer) {
            m_prompt.QueueMessageAnswer(c.answer);
        }
        EXPECT_EQ(m_doc->DecideSave(), c.save);
        if (c.answer) {
            ASSERT_EQ(m_prompt.Asks().size(), 1u);
            EXPECT_EQ(m_prompt.Asks()[0].text, "Save to File?");
            EXPECT_EQ(m_prompt.Asks()[0].caption, "File");
            EXPECT_EQ(m_prompt.Asks()[0].flags & MB_TYPEMASK, MB_YESNO);
        } else {
            EXPECT_TRUE(m_prompt.Asks().empty());
        }
    }
}

// The result is stamped 06/12/15 10:30:45, year first. Month to minute gives A12151030, day to
// second gives A15103045. The animal number 7 becomes the extension, padded to 007.
TEST_F(DocFile, GeneratedNamesFollowTypeTimerModeAndAnimal) {
    m_doc->Pref().SetIdNo("7");
    TakeResult();
    struct Case {
        int type;
        int timerMode;
        const char* name;
    } cases[] = {
        {FILENAME_MMDDHHMM, 0, "A12151030.007"},
        {FILENAME_DDHHMMSS, 0, "A15103045.007"},
        {FILENAME_FREE, 1, "A15103045.007"}, // timer mode never asks
    };
    for (const Case& c : cases) {
        m_doc->Pref().SetFilenameType(c.type);
        m_doc->Pref().SetTimerMode(c.timerMode);
        EXPECT_EQ(m_doc->MakeFileName(), m_folder + c.name);
    }
    EXPECT_TRUE(m_prompt.Asks().empty());
    EXPECT_EQ(std::string(m_doc->m_fileDate, 8), "06/12/15");
    EXPECT_EQ(std::string(m_doc->m_fileTime, 8), "10:30:45");

    // An animal number from the monitor cannot send the file elsewhere.
    m_doc->Pref().SetIdNo("../x");
    // FILENAME_FREE with timer mode 1 is still set, hence the day-to-second stem. The dot and the
    // slash before x have each become an underscore.
    EXPECT_EQ(m_doc->MakeFileName(), m_folder + "A15103045.__x");
}

TEST_F(DocFile, FreeNameAsksWithTheGeneratedPathAndHonoursCancel) {
    m_doc->Pref().SetIdNo("12");
    m_doc->Pref().SetFilenameType(FILENAME_FREE);
    m_doc->Pref().SetTimerMode(0);
    TakeResult(0); // asked even though the result will not be stored
    m_prompt.QueuePath(std::nullopt);
    EXPECT_EQ(m_doc->MakeFileName(), "");
    EXPECT_EQ(std::string(m_doc->m_fileDate, 8), std::string(8, '\0')); // unchanged
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    EXPECT_EQ(m_prompt.Asks()[0].kind, CPromptAsk::SaveAs);
    // The proposal uses the month-to-minute form, whereas the same setting in timer mode names the
    // file by day to second.
    EXPECT_EQ(m_prompt.Asks()[0].caption, m_folder + "A12151030.012");

    m_prompt.QueuePath(std::nullopt);
    EXPECT_EQ(m_doc->WriteDataFile(), 0); // cancelled: nothing written, no message
    m_prompt.QueuePath(m_root + "mine.dat");
    EXPECT_EQ(m_doc->WriteDataFile(), -1); // store 0
    EXPECT_FALSE(std::filesystem::exists(m_root + "mine.dat"));
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
}

// TakeResult freezes MakeRecording(9), then MakeRecording(10) goes into the live rings. A writer
// that read those rings would not give back r.press and r.osc.
TEST_F(DocFile, FileHoldsTheSnapshotNotTheLiveRings) {
    m_doc->Pref().SetIdNo("7");
    m_doc->Pref().SetStudyNo("S1");
    m_doc->Pref().SetWeight("23.5");
    m_doc->Pref().SetSexAge("M8w");
    m_doc->Pref().SetComment("after the second dose");
    m_doc->Pref().SetFilenameType(FILENAME_DDHHMMSS);
    CRecording r = MakeRecording(9);
    FeedRecording(r.press, r.osc);
    TakeResult();
    // Live packets keep arriving while "Save to File?" is open.
    CRecording next = MakeRecording(10);
    FeedRecording(next.press, next.osc);

    ASSERT_EQ(m_doc->WriteDataFile(), 0);
    CDataFileContent c;
    std::string error;
    ASSERT_TRUE(ReadDataFile(m_folder + "A15103045.007", c, error)) << error;
    EXPECT_EQ(c.press, r.press);
    EXPECT_EQ(c.osc, r.osc);
    EXPECT_EQ(c.date, "06/12/15");
    EXPECT_EQ(c.time, "10:30:45");
    EXPECT_EQ(c.animal, "7");
    EXPECT_EQ(c.study, "S1");
    EXPECT_EQ(c.weight, "23.5");
    EXPECT_EQ(c.sexAge, "M8w");
    EXPECT_EQ(c.comment, "after the second dose");
    EXPECT_EQ(c.store, 1);
    EXPECT_EQ(c.extraByte, 0x5A);
    // The file keeps the pressures at twice their mmHg value: 241 here is the 121 of the history
    // row.
    EXPECT_EQ(c.sbp, 241);
    EXPECT_EQ(c.dbp, 171);
    EXPECT_EQ(c.mbp, 203);
    EXPECT_EQ(c.mark1, 1200);
    EXPECT_EQ(c.mark2, 2300);
    EXPECT_EQ(c.extra, 0x1234);
    // Mark 29 is 300 + 2175 = 2475 and the slot after it is 0, so a shift by one slot is caught.
    EXPECT_EQ(c.pulseMarks[29], 300 + 75 * 29);
    EXPECT_EQ(c.pulseMarks[30], 0);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"A15103045.007"});
    EXPECT_EQ(m_frame.m_status, std::vector<std::string>{"Saved as A15103045.007"});
}

TEST_F(DocFile, StoreZeroWritesNothing) {
    TakeResult(0);
    EXPECT_EQ(m_doc->WriteDataFile(), -1);
    EXPECT_TRUE(FolderNames().empty());
    EXPECT_TRUE(m_prompt.Asks().empty());
}

// A generated name that is taken gets -2, then -3, before the dot, so the extension stays the
// animal number. The third write repeats the second snapshot, since no new result is taken, and
// still gets its own file.
TEST_F(DocFile, SecondFileOfTheSameNameTakesTheNextNumber) {
    m_doc->Pref().SetIdNo("7");
    m_doc->Pref().SetFilenameType(FILENAME_DDHHMMSS);
    CRecording first = MakeRecording(1), second = MakeRecording(2);
    FeedRecording(first.press, first.osc);
    TakeResult();
    ASSERT_EQ(m_doc->WriteDataFile(), 0);
    FeedRecording(second.press, second.osc);
    TakeResult(); // the same day and time, as a month later
    ASSERT_EQ(m_doc->WriteDataFile(), 0);
    ASSERT_EQ(m_doc->WriteDataFile(), 0);

    EXPECT_EQ(FolderNames(),
              (std::vector<std::string>{"A15103045-2.007", "A15103045-3.007", "A15103045.007"}));
    CDataFileContent c;
    std::string error;
    ASSERT_TRUE(ReadDataFile(m_folder + "A15103045.007", c, error)) << error;
    EXPECT_EQ(c.osc, first.osc); // the first measurement survives
    ASSERT_TRUE(ReadDataFile(m_folder + "A15103045-2.007", c, error)) << error;
    EXPECT_EQ(c.osc, second.osc);
    EXPECT_EQ(m_frame.m_status,
              (std::vector<std::string>{"Saved as A15103045.007", "Saved as A15103045-2.007",
                                        "Saved as A15103045-3.007"}));
}

// A path the user picked is final: the old content goes and no number is added, unlike a generated
// name that is taken.
TEST_F(DocFile, SaveAsReplacesTheFileTheUserChose) {
    m_doc->Pref().SetFilenameType(FILENAME_FREE);
    std::string chosen = m_folder + "mine.007";
    std::ofstream(chosen) << "old";
    CRecording r = MakeRecording(4);
    FeedRecording(r.press, r.osc);
    TakeResult();
    m_prompt.QueuePath(chosen);
    ASSERT_EQ(m_doc->WriteDataFile(), 0);
    CDataFileContent c;
    std::string error;
    ASSERT_TRUE(ReadDataFile(chosen, c, error)) << error;
    EXPECT_EQ(c.press, r.press);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"mine.007"});
}

// The one message shown: "File Write Error!", then the path the file was to have (in
// folder, or exactly path) and the system's reason.
void ExpectWriteError(const CScriptedPrompt& prompt, const std::string& pathStart, int error) {
    const std::vector<std::string> texts = prompt.MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string head = "File Write Error!\n" + pathStart;
    const std::string tail = ": " + SystemErrorText(error);
    EXPECT_EQ(texts[0].substr(0, head.size()), head) << texts[0];
    // Guards the subtraction below: with a text shorter than the tail the unsigned position would
    // wrap round and substr would throw.
    ASSERT_GE(texts[0].size(), tail.size());
    EXPECT_EQ(texts[0].substr(texts[0].size() - tail.size()), tail) << texts[0];
}

TEST_F(DocFile, FailedWriteShowsTheMessageAndLeavesNoFile) {
    TakeResult();
    // A folder the user may not write to.
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    // The folder has no write bit for anyone, so an ordinary user who owns it is refused as well.
    std::filesystem::permissions(
        m_folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    {
        // The block ends the borrowed identity before the folder is listed and its permissions are
        // reset, which need the owner's rights. The skip leaves by a return, so the destructor
        // runs there too.
        CAsOrdinaryUser user;
        if (!user.Effective()) {
            GTEST_SKIP() << "cannot drop root rights here";
        }
        EXPECT_EQ(m_doc->WriteDataFile(), 1);
    }
    EXPECT_TRUE(FolderNames().empty());
    ExpectWriteError(m_prompt, m_folder + "A", EACCES);
    EXPECT_EQ(m_doc->LastWriteError(), EACCES);
    EXPECT_EQ(m_doc->LastDataFile(), "");
    EXPECT_EQ(m_prompt.Asks()[0].flags & MB_TYPEMASK, MB_OK);
    // The second half creates folders inside m_folder, so it must be writable again.
    std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);

    // A chosen name that cannot take the file (a folder is in the way): the temporary file
    // made on the way is removed again.
    m_prompt.ClearAsks();
    m_doc->Pref().SetFilenameType(FILENAME_FREE);
    // A regular file cannot replace a directory, hence EISDIR. The inner folder also keeps a plain
    // remove from clearing the way.
    std::filesystem::create_directories(m_folder + "taken/inner");
    m_prompt.QueuePath(m_folder + "taken");
    EXPECT_EQ(m_doc->WriteDataFile(), 1);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"taken"});
    ExpectWriteError(m_prompt, m_folder + "taken", EISDIR);
}

TEST_F(DocFile, DataFolderRemovedSinceStartIsAWriteError) {
    TakeResult();
    std::filesystem::remove_all(m_folder);
    EXPECT_EQ(m_doc->WriteDataFile(), 1);
    ExpectWriteError(m_prompt, m_folder + "A", ENOENT);
    EXPECT_FALSE(std::filesystem::exists(m_folder));
}

// The error in the row is the argument 16, not the 0 of the result. Pressures are halved and
// halves rounded up: 241 gives 121, 203 gives 102 and 171 gives 86.
TEST_F(DocFile, HistoryRowCarriesTheResultInMmHg) {
    TakeResult(1, 0);
    m_doc->AddHistoryRow(16);
    ASSERT_EQ(m_frame.m_history.size(), 1u);
    EXPECT_EQ(m_frame.m_errors[0], 16);
    const CHistoryRecord& row = m_frame.m_history[0];
    EXPECT_EQ(row.number, 5u);
    EXPECT_EQ(row.rate, 512);
    EXPECT_EQ(row.sbp, 121);
    EXPECT_EQ(row.mbp, 102);
    EXPECT_EQ(row.dbp, 86);
    EXPECT_EQ(row.time, "061215103045");
}

} // namespace
