#pragma once
// The data file of one measurement: three fixed header blocks (128 + 800 + 128 bytes) and the
// pressure and oscillation recordings as two compressed sample blocks, little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int DATA_FILE_SAMPLES = 4000;
constexpr std::size_t DATA_HEADER1_SIZE = 128;
constexpr std::size_t DATA_HEADER2_SIZE = 800;
constexpr std::size_t DATA_HEADER3_SIZE = 128;
constexpr std::size_t DATA_HEADER2_OFFSET = DATA_HEADER1_SIZE;
constexpr std::size_t DATA_HEADER3_OFFSET = DATA_HEADER2_OFFSET + DATA_HEADER2_SIZE;
constexpr std::size_t DATA_SAMPLES_OFFSET = DATA_HEADER3_OFFSET + DATA_HEADER3_SIZE; // 1056
constexpr int DATA_PULSE_MARKS = 64;

// Everything a data file holds. Texts are kept as stored: at most their field's width
// (8 characters, the comment 32), without the zero padding.
struct CDataFileContent {
    std::string date; // YY/MM/DD
    std::string time; // hh:mm:ss
    std::string animal;
    std::string study;
    std::string weight;
    std::string sexAge;
    std::string comment;
    std::uint8_t store = 0;
    std::uint8_t extraByte = 0;
    std::int16_t sbp = 0; // pressure counts of 0.5 mmHg
    std::int16_t dbp = 0;
    std::int16_t mbp = 0;
    std::int16_t mark1 = 0;
    std::int16_t mark2 = 0;
    std::int16_t extra = 0;
    std::array<std::int16_t, DATA_PULSE_MARKS> pulseMarks{};
    std::array<std::int16_t, DATA_FILE_SAMPLES> press{};
    std::array<std::int16_t, DATA_FILE_SAMPLES> osc{};
};

// The three header blocks (1056 bytes), texts cut to their fields.
std::vector<std::uint8_t> BuildDataHeader(const CDataFileContent& content);
// The whole file: the header blocks and both compressed recordings.
std::vector<std::uint8_t> BuildDataFile(const CDataFileContent& content);

// Decodes a whole file. False for a malformed or truncated file, with the reason in error.
bool ParseDataFile(const std::uint8_t* data, std::size_t size, CDataFileContent& content,
                   std::string& error);
// Reads and decodes the file at path; error names what went wrong.
bool ReadDataFile(const std::string& path, CDataFileContent& content, std::string& error);
// The same for name inside the open folder descriptor folder. When notDataFile is given it
// tells whether the file is plainly something else: not a regular file, larger than any data
// file, or without the fixed bytes every data file's header holds (the file may still have
// decoded: the reader itself asks only for what it decodes).
bool ReadDataFileAt(int folder, const std::string& name, CDataFileContent& content,
                    std::string& error, bool* notDataFile = nullptr);
// Whether data begins with the fixed bytes of a data file's first header block.
bool LooksLikeDataFile(const std::uint8_t* data, std::size_t size);

// The last sample a recording reached: the highest index holding a pressure or oscillation
// (the rings are cleared when a recording starts, so what follows its end is zero).
int RecordingEnd(const CDataFileContent& content);
