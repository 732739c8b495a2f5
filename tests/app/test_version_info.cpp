// The version reader over small ELF files that carry (or lack) a version block, and over
// the program file the build made.
#include <filesystem>
#include <gtest/gtest.h>

#include "app/pc_version.h"
#include "app/version_info.h"

namespace {

// The fixture with three translations is asked for all three languages below. It answers English
// and Japanese with texts of their own, but has none for German, which therefore shows the
// fallback.
constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint16_t kJapanese = 0x0411;
constexpr std::uint16_t kGerman = 0x0407;

// The language goes in as the system language; index, legal and pcVersion are what the reader must
// then give back for the same translation, so a right index with texts from another one fails too.
struct CChoiceCase {
    const char* name;
    std::uint16_t language;
    int index;
    const char* legal;
    const char* pcVersion;
};

class VersionChoice : public ::testing::TestWithParam<CChoiceCase> {};

// Japanese sits at index 0, where a match and the fallback look alike, so the German and Unknown
// cases prove the fallback and the English one, at index 2, proves the match.
TEST_P(VersionChoice, PicksTheLastTranslationOfTheSystemLanguageElseTheFirst) {
    const CChoiceCase& c = GetParam();
    CVersionInfo info(FIXTURE_THREE_TRANSLATIONS, c.language);
    // The queries below answer from what Read found, so it has to come first. MakePcVersionText
    // takes the path and language itself and does not depend on this object.
    info.Read();
    EXPECT_EQ(info.TranslationCount(), 3u);
    EXPECT_EQ(info.TranslationIndex(), c.index);
    EXPECT_EQ(info.Lookup("LegalCopyright"), c.legal);
    // The last figure tells the translations apart: index 0 ends in 1, index 2 in 3.
    EXPECT_EQ(MakePcVersionText(FIXTURE_THREE_TRANSLATIONS, c.language), c.pcVersion);
}

// The lambda turns each case's name into part of the test name, so names must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Fixture, VersionChoice,
    ::testing::Values(CChoiceCase{"Japanese", kJapanese, 0, "legal ja", "Tenvra7BU9, 9, 0, 1"},
                      CChoiceCase{"English", kEnglishUs, 2, "legal en 1252", "Tenvra7BU9, 9, 0, 3"},
                      CChoiceCase{"German", kGerman, 0, "legal ja", "Tenvra7BU9, 9, 0, 1"},
                      CChoiceCase{"Unknown", 0, 0, "legal ja", "Tenvra7BU9, 9, 0, 1"}),
    [](const ::testing::TestParamInfo<CChoiceCase>& info) { return std::string(info.param.name); });

TEST(VersionInfo, AMissingKeyReadsEmpty) {
    CVersionInfo noLegal(FIXTURE_NO_LEGAL, kEnglishUs);
    noLegal.Read();
    EXPECT_EQ(noLegal.Lookup("ProductVersion"), "2, 3, 4, 5");
    EXPECT_EQ(noLegal.Lookup("LegalCopyright"), "");
    EXPECT_EQ(noLegal.Lookup("Product"), "") << "a key is matched whole, not as a prefix";

    CVersionInfo noProduct(FIXTURE_NO_PRODUCT, kEnglishUs);
    noProduct.Read();
    EXPECT_EQ(noProduct.Lookup("LegalCopyright"), "legal only");
    EXPECT_EQ(MakePcVersionText(FIXTURE_NO_PRODUCT, kEnglishUs), "Tenvra7BU");
}

// The first file lists no translation at all, which the count of 0 and index of -1 further down
// confirm; for the second only the empty texts are required.
TEST(VersionInfo, WithoutAUsableTranslationEveryKeyReadsEmpty) {
    for (const char* path : {FIXTURE_NO_TRANSLATION, FIXTURE_UNMATCHED_TABLE}) {
        SCOPED_TRACE(path);
        CVersionInfo info(path, kEnglishUs);
        info.Read();
        EXPECT_EQ(info.Lookup("ProductVersion"), "");
        EXPECT_EQ(MakePcVersionText(path, kEnglishUs), "Tenvra7BU");
    }
    CVersionInfo none(FIXTURE_NO_TRANSLATION, kEnglishUs);
    none.Read();
    EXPECT_EQ(none.TranslationCount(), 0u);
    EXPECT_EQ(none.TranslationIndex(), -1);
}

TEST(VersionInfo, AFileWithoutABlockHasNoData) {
    // The ELF object holds the block's first line as ordinary data: only the section counts.
    for (const char* path : {FIXTURE_NO_BLOCK, FIXTURE_NOT_ELF, "/nonexistent/tenvra7bu", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VersionBlockSize(path), 0u);
        CVersionInfo info(path, kEnglishUs);
        info.Read();
        EXPECT_EQ(info.TranslationIndex(), -1);
        EXPECT_EQ(info.Lookup("ProductVersion"), "");
    }
}

// The same object reads twice on one path while the content changes beneath it. An index of 2 kept
// beside a count of 0 would point past the end of the list.
TEST(VersionInfo, ReadingAgainAfterTheFileLostItsTranslationsForgetsTheOldChoice) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "tenvra-version-reread.o";
    // Without overwrite_existing, a copy left by an interrupted run would make copy_file throw.
    std::filesystem::copy_file(FIXTURE_THREE_TRANSLATIONS, path,
                               std::filesystem::copy_options::overwrite_existing);
    CVersionInfo info(path.string(), kEnglishUs);
    info.Read();
    ASSERT_EQ(info.TranslationIndex(), 2);
    std::filesystem::copy_file(FIXTURE_NO_TRANSLATION, path,
                               std::filesystem::copy_options::overwrite_existing);
    info.Read();
    EXPECT_EQ(info.TranslationCount(), 0u);
    EXPECT_EQ(info.TranslationIndex(), -1);
    EXPECT_EQ(info.Lookup("ProductVersion"), "");
    std::filesystem::remove(path);
}

TEST(VersionInfo, TheProgramCarriesItsOwnVersion) {
    EXPECT_GT(VersionBlockSize(TENVRA_PROGRAM), 0u);
    EXPECT_EQ(MakePcVersionText(TENVRA_PROGRAM, kEnglishUs), "Tenvra7BU1, 0, 2, 0");
    EXPECT_EQ(MakePcVersionText(TENVRA_PROGRAM, kJapanese), "Tenvra7BU1, 0, 2, 0")
        << "a system language the block lacks falls back to its translation";
    CVersionInfo info(TENVRA_PROGRAM, kEnglishUs);
    info.Read();
    EXPECT_FALSE(info.Lookup("LegalCopyright").empty());
}

} // namespace
