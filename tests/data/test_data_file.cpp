/*
 * Checks the recording file format byte by byte in memory, then the reading and writing of files
 * on a real folder. SampleContent supplies the record that BuildDataFile turns into bytes; the
 * tests compare those bytes with fixed offsets, have ParseDataFile bring the record back, and cut
 * or alter them to see them refused. The DataFileOnDisk tests work in a temporary folder of their
 * own and list its names afterwards, since a failed write must leave no trace there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "data/data_file.h"
#include "fifo_guard.h"
#include "platform/atomic_file.h"
#include "recording_maker.h"

namespace {

// The three pressures differ, so swapped fields show up; mark2 is negative to test the sign and
// extra has two different bytes to test their order. The fixed seed makes every call return the
// same recording, which lets a test compare against a second call.
CDataFileContent SampleContent() {
    CDataFileContent c;
    c.date = "06/12/15";
    c.time = "10:30:45";
    c.animal = "7";
    c.study = "ST-2";
    c.weight = "23.5g";
    c.sexAge = "M12w";
    c.comment = "after the second dose";
    c.store = 1;
    c.extraByte = 0x5A;
    c.sbp = 241;
    c.dbp = 171;
    c.mbp = 203;
    c.mark1 = 1200;
    c.mark2 = -2;
    c.extra = 0x1234;
    for (int i = 0; i < 50; ++i) {
        c.pulseMarks[i] = static_cast<std::int16_t>(300 + 60 * i);
    }
    CRecording r = MakeRecording(3);
    c.press = r.press;
    c.osc = r.osc;
    return c;
}

// Words are stored low byte first and are signed: the bytes FE FF make 0xFFFE, which the cast
// turns into -2 instead of 65534.
int Word(const std::vector<std::uint8_t>& f, std::size_t offset) {
    return static_cast<std::int16_t>(f[offset] | (f[offset + 1] << 8));
}

// Takes exactly n bytes, zeros included, so the padding after a short text is compared as well.
std::string Text(const std::vector<std::uint8_t>& f, std::size_t offset, std::size_t n) {
    return std::string(f.begin() + offset, f.begin() + offset + n);
}

TEST(DataFile, HeaderBlocksHoldEachFieldAtItsOffset) {
    CDataFileContent c = SampleContent();
    c.animal = "ABCDEFGHIJKL"; // texts longer than their fields keep their first characters
    // Of these 40 characters the first 32 fill the field from offset 48 to 79, and "dropped!" must
    // not spill into the fixed bytes at 80.
    c.comment = std::string(32, 'c') + "dropped!";
    std::vector<std::uint8_t> f = BuildDataFile(c);

    EXPECT_EQ(Text(f, 0, 8), "06/12/15");
    EXPECT_EQ(Text(f, 8, 8), "10:30:45");
    EXPECT_EQ(Text(f, 16, 8), "ABCDEFGH");
    // The explicit length is needed because a plain literal would end at its first zero.
    EXPECT_EQ(Text(f, 24, 8), std::string("ST-2\0\0\0\0", 8));
    EXPECT_EQ(Text(f, 32, 8), std::string("23.5g\0\0\0", 8));
    EXPECT_EQ(Text(f, 40, 8), std::string("M12w\0\0\0\0", 8));
    EXPECT_EQ(Text(f, 48, 32), std::string(32, 'c'));
    // Fixed bytes of the first block; every other byte of it is 0.
    std::vector<std::uint8_t> block1(128, 0);
    block1[96] = 1; // store
    block1[102] = 1;
    block1[105] = 0x5A; // extra byte
    block1[108] = 1;
    block1[109] = 2;
    block1[113] = 1;
    block1[120] = 0x41;
    // Bytes 0 to 79 are the texts checked above, so the comparison starts at 80 and together they
    // cover the whole first block.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 80, f.begin() + 128),
              std::vector<std::uint8_t>(block1.begin() + 80, block1.end()));

    // Second block: systolic, diastolic, mean in words 0..2 and 360..362.
    struct {
        int word;
        int value;
    } words[] = {{0, 241},   {1, 171},   {2, 203},      {31, 1200}, {32, -2},    {360, 241},
                 {361, 171}, {362, 203}, {380, 0x1234}, {389, 9},   {391, 1200}, {392, -2}};
    // The block is 400 words, bytes 128 to 927. The table lists 12 words, none of them 0; if
    // exactly 12 are nonzero and each listed one matches, every other word must be 0.
    int nonZero = 0;
    for (int w = 0; w < 400; ++w) {
        nonZero += Word(f, 128 + 2 * w) != 0;
    }
    EXPECT_EQ(nonZero, 12);
    for (const auto& w : words) {
        EXPECT_EQ(Word(f, 128 + 2 * w.word), w.value) << "word " << w.word;
    }
    // Third block: the pulse marks, 64 words.
    EXPECT_EQ(Word(f, 928), 300);
    // The 50th and last mark is 300 + 60 * 49 = 3240 at byte 1026; the word after it starts the
    // unused, zeroed rest, which runs up to 1056.
    EXPECT_EQ(Word(f, 928 + 2 * 49), 300 + 60 * 49);
    EXPECT_EQ(Word(f, 928 + 2 * 50), 0);
    // The pressure block starts at 1056 with its length and first sample; the oscillation
    // block follows it and ends the file.
    std::size_t pressLength = f[1056] | (f[1057] << 8);
    EXPECT_EQ(Word(f, 1058), c.press[0]);
    std::size_t oscAt = 1056 + pressLength;
    EXPECT_EQ(Word(f, oscAt + 2), c.osc[0]);
    // The same sum for the last block must land exactly on the file's end, with no bytes to spare.
    EXPECT_EQ(oscAt + (f[oscAt] | (f[oscAt + 1] << 8)), f.size());
}

// Texts shorter than their fields must come back without the zero padding, and the negative mark2
// with its sign.
TEST(DataFile, ReaderReturnsWhatTheWriterWrote) {
    CDataFileContent c = SampleContent();
    std::vector<std::uint8_t> f = BuildDataFile(c);
    CDataFileContent back;
    std::string error;
    ASSERT_TRUE(ParseDataFile(f.data(), f.size(), back, error)) << error;
    EXPECT_EQ(back.date, c.date);
    EXPECT_EQ(back.time, c.time);
    EXPECT_EQ(back.animal, c.animal);
    EXPECT_EQ(back.study, c.study);
    EXPECT_EQ(back.weight, c.weight);
    EXPECT_EQ(back.sexAge, c.sexAge);
    EXPECT_EQ(back.comment, c.comment);
    EXPECT_EQ(back.store, c.store);
    EXPECT_EQ(back.extraByte, c.extraByte);
    EXPECT_EQ(back.sbp, c.sbp);
    EXPECT_EQ(back.dbp, c.dbp);
    EXPECT_EQ(back.mbp, c.mbp);
    EXPECT_EQ(back.mark1, c.mark1);
    EXPECT_EQ(back.mark2, c.mark2);
    EXPECT_EQ(back.extra, c.extra);
    EXPECT_EQ(back.pulseMarks, c.pulseMarks);
    EXPECT_EQ(back.press, c.press);
    EXPECT_EQ(back.osc, c.osc);
}

TEST(DataFile, MalformedOrTruncatedFilesAreRejected) {
    std::vector<std::uint8_t> f = BuildDataFile(SampleContent());
    // The real length is taken from the built file so that the cuts below fall in the middle of
    // the pressure block and exactly at its end.
    std::size_t pressLength = f[1056] | (f[1057] << 8);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // A word the message must contain, so that it names the block where reading stopped.
        const char* mentions;
    } cases[] = {
        {"empty", {}, "header"},
        {"header only", {f.begin(), f.begin() + 1056}, "pressure"},
        {"cut in the pressure block", {f.begin(), f.begin() + 1056 + pressLength / 2}, "pressure"},
        {"no oscillation block", {f.begin(), f.begin() + 1056 + pressLength}, "oscillation"},
        {"cut in the oscillation block", {f.begin(), f.end() - 1}, "oscillation"},
    };
    // One byte too many is refused just as one too few is.
    std::vector<std::uint8_t> trailing = f;
    trailing.push_back(0);
    std::vector<std::uint8_t> badLength = f;
    // A length of 2 covers only the length field itself and leaves no room for a sample.
    badLength[1056] = 2;
    badLength[1057] = 0;
    for (const Case& c : cases) {
        CDataFileContent out;
        std::string error;
        EXPECT_FALSE(ParseDataFile(c.bytes.data(), c.bytes.size(), out, error)) << c.what;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
    }
    for (const auto* bytes : {&trailing, &badLength}) {
        CDataFileContent out;
        std::string error;
        EXPECT_FALSE(ParseDataFile(bytes->data(), bytes->size(), out, error));
        // For these two any message will do, as long as there is one.
        EXPECT_FALSE(error.empty());
    }
}

class DataFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to the literal, because mkdtemp writes the chosen name
        // into it.
        char pattern[] = "/tmp/tenvra-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::chmod(m_dir.c_str(), 0755);
    }
    void TearDown() override {
        // Write permission is restored first, since files in a read-only folder cannot be removed.
        std::system(("chmod -R u+w '" + m_dir + "'; rm -rf '" + m_dir + "'").c_str());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // The -A option also lists names that begin with a dot, so a hidden temporary file left
        // behind would be counted.
        std::string cmd = "ls -A '" + m_dir + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) {
            std::string s(line);
            // Drops the newline that fgets keeps.
            s.pop_back();
            names.push_back(s);
        }
        if (p) {
            ::pclose(p);
        }
        return names;
    }
    std::string m_dir;
};

TEST_F(DataFileOnDisk, ReadDataFileReadsTheFileAndNamesWhatIsWrong) {
    std::vector<std::uint8_t> f = BuildDataFile(SampleContent());
    std::string path = m_dir + "/A12151030.007";
    ASSERT_EQ(WriteFileAtomic(path, f.data(), f.size()), 0);
    CDataFileContent back;
    std::string error;
    ASSERT_TRUE(ReadDataFile(path, back, error)) << error;
    // Comparing with a freshly made sample works because its random seed is fixed.
    EXPECT_EQ(back.osc, SampleContent().osc);

    EXPECT_FALSE(ReadDataFile(m_dir + "/missing.007", back, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(ReadDataFile(m_dir, back, error));
    EXPECT_EQ(error, "not a regular file");

    // Opening a pipe for reading normally blocks until someone opens it for writing, so the reader
    // has to refuse it without waiting.
    CFifoGuard fifo(m_dir + "/pipe.007");
    ASSERT_TRUE(fifo.Made());
    EXPECT_FALSE(ReadDataFile(fifo.Path(), back, error));
    EXPECT_FALSE(fifo.Done()) << "the reader waited for a writer";
    EXPECT_EQ(error, "not a regular file");
}

TEST_F(DataFileOnDisk, NewFileTakesTheFirstFreeNumberedName) {
    // The plain name is number one, so index 1 gives "-2" and index 2 gives "-3".
    auto nameFor = [this](int i) {
        return m_dir + (i == 0 ? "/A15103045.007" : "/A15103045-" + std::to_string(i + 1) + ".007");
    };
    std::string chosen;
    ASSERT_EQ(WriteNewFileAtomic(nameFor, 10, "one", 3, chosen), 0);
    EXPECT_EQ(chosen, m_dir + "/A15103045.007");
    ASSERT_EQ(WriteNewFileAtomic(nameFor, 10, "two", 3, chosen), 0);
    EXPECT_EQ(chosen, m_dir + "/A15103045-2.007");
    // Indexes 0 and 1 are taken by now, so the third write must pass over both and report the name
    // it got in chosen.
    ASSERT_EQ(WriteNewFileAtomic(nameFor, 10, "three", 5, chosen), 0);
    EXPECT_EQ(chosen, m_dir + "/A15103045-3.007");
    std::ifstream first(m_dir + "/A15103045.007");
    std::string text;
    first >> text;
    // The first file still holds its own text: a taken name is skipped, never overwritten.
    EXPECT_EQ(text, "one");

    // Every name taken: nothing written, nothing left behind.
    EXPECT_EQ(WriteNewFileAtomic(nameFor, 3, "four", 4, chosen), EEXIST);
    EXPECT_EQ(Names().size(), 3u);
}

TEST_F(DataFileOnDisk, FailedWritesLeaveNoFileBehind) {
    // Replacing a folder fails after the temporary file was made: it must go again.
    ASSERT_EQ(::mkdir((m_dir + "/taken").c_str(), 0755), 0);
    // The inner folder keeps "taken" from being empty. Names lists the top level only, so it does
    // not appear in the final comparison.
    ASSERT_EQ(::mkdir((m_dir + "/taken/inner").c_str(), 0755), 0);
    EXPECT_NE(WriteFileAtomic(m_dir + "/taken", "x", 1), 0);
    // The folder for this file does not exist, and the write must fail without creating it.
    EXPECT_NE(WriteFileAtomic(m_dir + "/none/A1.007", "x", 1), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

} // namespace
