/*
 * Checks what CPreference loads from a profile, what it writes back and when, and how it settles
 * on a data folder. Loading happens in the constructor, so tests fill the profile first and build
 * the object afterwards. Setters change memory only, and the save calls write the monitor group
 * and the animal group separately; a new object on the same profile then shows what was really
 * stored. RefreshAnimalSetting() lets a running object pick up what another one saved. Folder
 * tests use real directories below a scratch root that is deleted after each test.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/profile.h"
#include "settings/data_folder.h"
#include "settings/preference.h"

namespace fs = std::filesystem;

namespace {

const std::string kSection = "TenvraKE_1";

// A scratch folder standing in for the user's documents folder.
class PreferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the six X characters in place and creates the directory, so it needs
        // a writable string, and tmpl holds the real name afterwards. A unique name keeps test
        // runs from disturbing each other. If it fails, the ASSERT in SetUp() keeps the test body
        // from running.
        std::string tmpl = (fs::temp_directory_path() / "tenvra-pref-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl + "/";
        // The trailing slash is part of the value: GetDataFolder() is compared with this string as
        // it stands.
        m_documents = m_root + "Documents/";
        fs::create_directory(m_documents);
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string m_root;
    std::string m_documents;
    CMemoryProfile m_profile;
};

} // namespace

TEST_F(PreferenceTest, EmptyProfileGivesEveryDefaultAndWritesNothing) {
    CPreference pref(m_profile, m_documents);
    EXPECT_EQ(pref.SectionName(), kSection);
    EXPECT_EQ(pref.GetFilenameType(), 1);
    EXPECT_EQ(pref.GetTimerMode(), 0);
    EXPECT_EQ(pref.GetTraceMode(), 0);
    EXPECT_EQ(pref.GetBackColorNo(), 0);
    EXPECT_EQ(pref.GetOutputFile(), 1);
    EXPECT_EQ(pref.GetPressColorNo(), 6);
    EXPECT_EQ(pref.GetPressWidth(), 0);
    EXPECT_EQ(pref.GetWaveColorNo(), 0);
    EXPECT_EQ(pref.GetWaveWidth(), 1);
    EXPECT_EQ(pref.GetBackColor(), 0xFFFFFFu);
    EXPECT_EQ(pref.GetPressColor(), 0x808080u);
    EXPECT_EQ(pref.GetWaveColor(), 0xFF0000u);
    // The ones show that GetFrameRect() really writes its outputs, and the OR below is 0 only if
    // all four are 0.
    int l = 1, t = 1, r = 1, b = 1;
    pref.GetFrameRect(l, t, r, b);
    EXPECT_EQ(l | t | r | b, 0);
    EXPECT_EQ(pref.GetIdNo(), "");
    EXPECT_EQ(pref.GetComment(), "");
    EXPECT_EQ(pref.GetDataFolder(), m_documents);
    // PRESS 8 (180 mmHg), SENSE 2, AUTO-S 3, the five switches on, TYPE RAT, TIME off.
    const std::int16_t words[MENU_WORDS] = {8, 2, 3, 1, 1, 1, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < MENU_WORDS; ++i) {
        EXPECT_EQ(pref.GetMenuSettings().words[i], words[i]) << "word " << i;
    }
    // Loading must not store the defaults, or a mere start would fill the profile.
    EXPECT_EQ(m_profile.WriteCount(), 0u);
}

// A bad value is replaced by its default, not moved to the nearest limit: SETTING_PRESS 26 reads
// as 8, not 25. Several cases lie just past the range, such as 16777216, one above the largest
// colour 0xFFFFFF, and SETTING_TYPE 3. Others are no numbers at all, and 70000 does not even fit a
// 16-bit word.
TEST_F(PreferenceTest, StoredValuesOutOfRangeReadAsTheirDefaults) {
    const struct {
        const char* key;
        const char* stored;
    } values[] = {{"pressColorNo", "99"},    {"waveColorNo", "-1"},  {"outputFile", "7"},
                  {"filenameType", "3"},     {"timerMode", "2"},     {"traceMode", "x"},
                  {"backColorNo", "5"},      {"pressWidth", "9"},    {"waveWidth", "-4"},
                  {"backColor", "16777216"}, {"pressColor", "-1"},   {"waveColor", "blue"},
                  {"SETTING_PRESS", "26"},   {"SETTING_SENSE", "8"}, {"SETTING_AUTO_S", "-1"},
                  {"SETTING_DBP", "2"},      {"SETTING_TYPE", "3"},  {"SETTING_TIME", "70000"}};
    for (const auto& v : values) {
        // The values go in as text so that words such as blue can be stored too, and before the
        // constructor runs, because that is where they are read.
        m_profile.WriteString(kSection, v.key, v.stored);
    }
    CPreference pref(m_profile, m_documents);
    EXPECT_EQ(pref.GetPressColorNo(), 6);
    EXPECT_EQ(pref.GetWaveColorNo(), 0);
    EXPECT_EQ(pref.GetOutputFile(), 1);
    EXPECT_EQ(pref.GetFilenameType(), 1);
    EXPECT_EQ(pref.GetTimerMode(), 0);
    EXPECT_EQ(pref.GetTraceMode(), 0);
    EXPECT_EQ(pref.GetBackColorNo(), 0);
    EXPECT_EQ(pref.GetPressWidth(), 0);
    EXPECT_EQ(pref.GetWaveWidth(), 1);
    EXPECT_EQ(pref.GetBackColor(), 0xFFFFFFu);
    EXPECT_EQ(pref.GetPressColor(), 0x808080u);
    EXPECT_EQ(pref.GetWaveColor(), 0xFF0000u);
    const MenuSettings& m = pref.GetMenuSettings();
    EXPECT_EQ(m.words[MENU_PRESS], 8);
    EXPECT_EQ(m.words[MENU_SENSE], 2);
    EXPECT_EQ(m.words[MENU_AUTO_S], 3);
    EXPECT_EQ(m.words[MENU_DBP], 1);
    EXPECT_EQ(m.words[MENU_TYPE], 1);
    EXPECT_EQ(m.words[MENU_TIME], 0);
}

TEST_F(PreferenceTest, StoredValuesInRangeAreTaken) {
    // Values at the very ends of their ranges have to be accepted, such as colour 17, the last of
    // the 18 entries, press word 25 and type 0.
    m_profile.WriteInt(kSection, "outputFile", 3);
    m_profile.WriteInt(kSection, "pressColorNo", 17);
    m_profile.WriteInt(kSection, "backColor", 0x123456);
    // A negative edge is legitimate: a window on a screen to the left of the main one has negative
    // coordinates.
    m_profile.WriteInt(kSection, "frameLeft", -1200);
    m_profile.WriteInt(kSection, "SETTING_PRESS", 25);
    m_profile.WriteInt(kSection, "SETTING_TYPE", 0);
    m_profile.WriteInt(kSection, "SETTING_TIME", 1);
    // Another section is never looked at, whatever monitor is connected.
    m_profile.WriteInt("TenvraKE_5", "outputFile", 0);
    CPreference pref(m_profile, m_documents);
    EXPECT_EQ(pref.GetOutputFile(), 3);
    EXPECT_EQ(pref.GetPressColorNo(), 17);
    EXPECT_EQ(pref.GetBackColor(), 0x123456u);
    int l, t, r, b;
    pref.GetFrameRect(l, t, r, b);
    EXPECT_EQ(l, -1200);
    EXPECT_EQ(pref.GetMenuSettings().words[MENU_PRESS], 25);
    EXPECT_EQ(pref.GetMenuSettings().words[MENU_TYPE], 0);
    EXPECT_EQ(pref.GetMenuSettings().words[MENU_TIME], 1);
}

// On-off values and pen widths are cut to bit 0 when saved, so 3 is stored as 1 and 2 as 0. The
// setters accept the larger numbers without complaint, so a caller who passes 2 for a width gets 0
// back after the next load.
TEST_F(PreferenceTest, MonitorGroupSavesEveryKeyMaskedAndReadsBack) {
    {
        CPreference pref(m_profile, m_documents);
        pref.SetFilenameType(2);
        pref.SetTimerMode(3); // written as bit 0
        pref.SetTraceMode(2);
        pref.SetBackColorNo(2);
        pref.SetOutputFile(0);
        pref.SetPressColorNo(11);
        pref.SetPressWidth(1);
        pref.SetWaveColorNo(4);
        pref.SetWaveWidth(2);
        pref.SetBackColor(0x00AABBCC);
        pref.SetPressColor(0x000080);
        pref.SetWaveColor(0x00FF00);
        pref.SaveFrameRect(10, 20, 810, 620);
        pref.SaveMonitorSetting();
    }
    // Twelve monitor values and the four edges of the frame make 16 keys.
    EXPECT_EQ(m_profile.Keys(kSection).size(), 16u);
    EXPECT_EQ(m_profile.GetInt(kSection, "timerMode", -1), 1);
    EXPECT_EQ(m_profile.GetInt(kSection, "traceMode", -1), 0);
    EXPECT_EQ(m_profile.GetInt(kSection, "waveWidth", -1), 0);
    CPreference again(m_profile, m_documents);
    EXPECT_EQ(again.GetFilenameType(), 2);
    EXPECT_EQ(again.GetTimerMode(), 1);
    EXPECT_EQ(again.GetBackColorNo(), 2);
    EXPECT_EQ(again.GetOutputFile(), 0);
    EXPECT_EQ(again.GetPressColorNo(), 11);
    EXPECT_EQ(again.GetPressWidth(), 1);
    EXPECT_EQ(again.GetWaveColorNo(), 4);
    EXPECT_EQ(again.GetBackColor(), 0x00AABBCCu);
    EXPECT_EQ(again.GetPressColor(), 0x000080u);
    EXPECT_EQ(again.GetWaveColor(), 0x00FF00u);
    int l, t, r, b;
    again.GetFrameRect(l, t, r, b);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 20);
    EXPECT_EQ(r, 810);
    EXPECT_EQ(b, 620);
    // The menu words are read from SETTING_ keys but not saved with this group. rfind() with
    // position 0 can match only at the start, so a result of 0 means the key begins with that
    // prefix.
    for (const std::string& key : m_profile.Keys(kSection)) {
        EXPECT_NE(key.rfind("SETTING_", 0), 0u) << key << " must never be written";
    }
}

// SaveFrameRect() writes at once, without SaveMonitorSetting(), and touches nothing but its own
// keys.
TEST_F(PreferenceTest, FrameRectAloneWritesItsFourKeys) {
    CPreference pref(m_profile, m_documents);
    pref.SaveFrameRect(1, 2, 3, 4);
    EXPECT_EQ(m_profile.WriteCount(), 4u);
    EXPECT_EQ(m_profile.GetInt(kSection, "frameBottom", 0), 4);
}

TEST_F(PreferenceTest, AnimalGroupSavesAndCutsOverlongTexts) {
    {
        CPreference pref(m_profile, m_documents);
        // The ID keeps its last 8 characters, so ABCDEFGHIJKL becomes EFGHIJKL. The weight keeps
        // its first 8, which turns 25.5 grams into 25.5 gra, and the comment keeps its first 32.
        pref.SetIdNo("ABCDEFGHIJKL");
        pref.SetStudyNo("S-7");
        pref.SetWeight("25.5 grams");
        pref.SetSexAge("M 12 wk");
        pref.SetComment(std::string(40, 'c'));
        pref.SaveAnimalSetting();
    }
    // Five texts and the data folder make six writes. The folder is stored although no test step
    // set it, so the documents fallback becomes an explicit value in the profile.
    EXPECT_EQ(m_profile.WriteCount(), 6u);
    EXPECT_EQ(m_profile.GetString(kSection, "dataFolder", ""), m_documents);
    // A huge stored text is cut on loading as well; a huge folder is no folder.
    m_profile.WriteString(kSection, "COMMENT", std::string(1 << 20, 'z'));
    // This builds 100000 characters. The path is absolute, so it is not its form that rules it
    // out: it is far longer than Linux accepts, and loading has to fall back to the documents
    // folder.
    std::string hugeFolder;
    for (int i = 0; i < 50000; ++i) {
        hugeFolder += "/a";
    }
    m_profile.WriteString(kSection, "dataFolder", hugeFolder);
    CPreference again(m_profile, m_documents);
    EXPECT_EQ(again.GetIdNo(), "EFGHIJKL");
    EXPECT_EQ(again.GetStudyNo(), "S-7");
    EXPECT_EQ(again.GetWeight(), "25.5 gra");
    EXPECT_EQ(again.GetSexAge(), "M 12 wk");
    EXPECT_EQ(again.GetComment(), std::string(32, 'z'));
    EXPECT_EQ(again.GetDataFolder(), m_documents);
}

// The texts are UTF-8. In this one the first three characters take four bytes, so a cut after
// three bytes would split the two-byte character and leave an invalid string.
TEST(PreferenceText, CutsCountCharactersNotBytes) {
    const std::string mu = "\xC2\xB5"; // one character, two bytes
    EXPECT_EQ(FirstChars("ab" + mu + "cd", 3), "ab" + mu);
    EXPECT_EQ(LastChars("ab" + mu + "cd", 3), mu + "cd");
    EXPECT_EQ(LastChars("abc", 8), "abc");
    EXPECT_EQ(FirstChars("", 8), "");
}

// The whole text must be a number in range, with only surrounding spaces forgiven: 5x gives 0 and
// not 5. Too large a count is dropped to 0, not lowered to the maximum, and 99999999999 shows that
// a number too big for an int is handled as well.
TEST_F(PreferenceTest, ThePreliminaryCountKeyTakesZeroToItsMaximumOnly) {
    const struct {
        const char* stored; // nullptr: no key
        int count;
    } cases[] = {
        {nullptr, 0}, {"0", 0},  {"1", 1},   {"99", PRELIMINARY_MAX}, {"100", 0}, {"-1", 0},
        {"abc", 0},   {"5x", 0}, {" 7 ", 7}, {"99999999999", 0},
    };
    for (const auto& c : cases) {
        // Each case gets its own profile, so a key left by the case before cannot stand in for the
        // missing one.
        CMemoryProfile profile;
        if (c.stored != nullptr) {
            profile.WriteString(kSection, "statPreliminary", c.stored);
        }
        CPreference pref(profile, m_documents);
        // Streaming a null char pointer is undefined, hence the substitute text.
        EXPECT_EQ(pref.GetPreliminaryCount(), c.count) << (c.stored ? c.stored : "(none)");
    }
    CPreference pref(m_profile, m_documents);
    // The count is stored by this one call, with no group save after it, and the object's own
    // value follows.
    pref.SavePreliminaryCount(PRELIMINARY_MAX);
    EXPECT_EQ(m_profile.GetInt(kSection, "statPreliminary", -1), PRELIMINARY_MAX);
    EXPECT_EQ(pref.GetPreliminaryCount(), PRELIMINARY_MAX);
}

// Refresh compares the profile with what this object last loaded or saved, not with its current
// members. Each value is judged by itself, so one that did not change in the profile leaves a
// local edit alone. The result tells whether anything was taken.
TEST_F(PreferenceTest, TwoCopiesSharingASectionSeeEachOthersAnimalOnRefresh) {
    CPreference first(m_profile, m_documents);
    CPreference second(m_profile, m_documents);
    first.SetIdNo("111");
    first.SetComment("first");
    first.SaveAnimalSetting();
    EXPECT_EQ(second.GetIdNo(), ""); // loaded at its start
    EXPECT_TRUE(second.RefreshAnimalSetting());
    EXPECT_EQ(second.GetIdNo(), "111");
    EXPECT_EQ(second.GetComment(), "first");
    EXPECT_FALSE(second.RefreshAnimalSetting()); // nothing new

    // What the second copy's monitor reported stays until the profile changes that value.
    second.SetIdNo("777");
    second.SetWeight("30 g");
    EXPECT_FALSE(second.RefreshAnimalSetting());
    EXPECT_EQ(second.GetIdNo(), "777");
    // This save writes the whole group, but first has never set a weight, so the stored weight
    // stays as it was. Only the ID differs for second, which takes 222 and keeps its own 30 g.
    first.SetIdNo("222");
    first.SaveAnimalSetting();
    EXPECT_TRUE(second.RefreshAnimalSetting());
    EXPECT_EQ(second.GetIdNo(), "222");
    EXPECT_EQ(second.GetWeight(), "30 g");

    // Its own save is no change to take back; a folder the other copy chose is taken.
    second.SaveAnimalSetting();
    EXPECT_FALSE(second.RefreshAnimalSetting());
    fs::create_directory(m_root + "other");
    first.SetDataFolder(m_root + "other/");
    first.SaveAnimalSetting();
    EXPECT_TRUE(second.RefreshAnimalSetting());
    EXPECT_EQ(second.GetDataFolder(), m_root + "other/");
    EXPECT_EQ(second.GetWeight(), ""); // its save wrote the whole section, its weight too
}

// Each case is stored, loaded and then checked on disk too, because the constructor creates a
// missing folder when the stored path is usable.
TEST_F(PreferenceTest, DataFolderRule) {
    const struct {
        std::string stored;
        std::string expect;
    } cases[] = {
        // A deleted chain of folders is made again, with the names as given.
        {m_root + "Lab/Mice/Study A/", m_root + "Lab/Mice/Study A/"},
        {m_root + "lab/mice/", m_root + "lab/mice/"},
        // A missing trailing "/" is added, so file names never run into the folder's.
        {m_root + "Rats", m_root + "Rats/"},
        // The root counts as an existing folder.
        {"/", "/"},
        // Neither relative nor impossible folders are taken.
        {"relative/folder/", m_documents},
        {"", m_documents},
        {m_root + "file.txt/sub/", m_documents},
    };
    // A plain file stands where the last case needs a folder, so that path cannot be created,
    // whatever rights the test runs with. It has to exist before the loop starts.
    std::FILE* f = std::fopen((m_root + "file.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    for (const auto& c : cases) {
        m_profile.WriteString(kSection, "dataFolder", c.stored);
        CPreference pref(m_profile, m_documents);
        EXPECT_EQ(pref.GetDataFolder(), c.expect) << c.stored;
        EXPECT_TRUE(fs::is_directory(pref.GetDataFolder())) << c.stored;
    }
    // Names must keep their case, so no upper-case variant may appear. A refused relative path
    // must not leave a folder in the working directory either.
    EXPECT_FALSE(fs::exists(m_root + "LAB"));
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(PreferenceTest, DeletedDataFolderIsMadeAgainOnTheNextStart) {
    const std::string folder = m_root + "Data/Rat 12/";
    {
        CPreference pref(m_profile, m_documents);
        pref.SetDataFolder(folder);
        pref.SaveAnimalSetting();
    }
    // The parent goes too, so two levels have to be made again. remove_all() does not complain if
    // nothing is there, so the step does not depend on whether setting the folder already created
    // it.
    fs::remove_all(m_root + "Data");
    CPreference again(m_profile, m_documents);
    EXPECT_EQ(again.GetDataFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
}

// The fallback is held to the same promise as a stored folder: whatever GetDataFolder() returns
// after loading exists on disk.
TEST_F(PreferenceTest, MissingDocumentsFolderIsMadeForTheFallback) {
    fs::remove_all(m_documents);
    m_profile.WriteString(kSection, "dataFolder", "not/absolute");
    CPreference pref(m_profile, m_documents);
    EXPECT_EQ(pref.GetDataFolder(), m_documents);
    EXPECT_TRUE(fs::is_directory(m_documents));
}

TEST(DataFolder, ExistsAndEnsure) {
    EXPECT_TRUE(FolderExists("/"));
    EXPECT_TRUE(FolderExists(""));
    EXPECT_FALSE(FolderExists("/no/such/folder/anywhere"));
    EXPECT_EQ(EnsureFolder("/"), 1);
    // Relative names are refused instead of being created below the current directory.
    EXPECT_EQ(EnsureFolder("x"), 0);
    // The kernel's proc file system takes no new directories, even from root, so this failure does
    // not depend on the user's rights.
    EXPECT_EQ(EnsureFolder("/proc/tenvra-cannot-exist/x"), 0);
}
