#pragma once
// What the data file of a measurement the simulated monitor sent must hold, and every way a
// file read back differs from it, each named with both values: the header from the result
// the monitor sent and the animal record the frame had from it, both sample channels from
// the recording (zero past its end).
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "device/packets.h"
#include "sim/sim_monitor.h"

CDataFileContent ExpectedDataFile(const CSimRecording& sent, const AnimalInfo& animal);

// One line per field that differs ("comment: file \"x\", monitor \"y\""); for each sample
// channel the first sample that differs and how many do. Empty when the file is as expected.
std::vector<std::string> DataFileDifferences(const CDataFileContent& file,
                                             const CDataFileContent& expected);

// The same for a whole file's bytes against the file expected gives (the builder's layout is
// the data tests' to judge; this is about what reached the disk): the first byte that differs,
// named by its block and offset (reserved and fixed header bytes included), and a file that
// ends early or goes on after its oscillation block.
std::vector<std::string> DataFileByteDifferences(const std::vector<std::uint8_t>& file,
                                                 const CDataFileContent& expected);

// The lines joined, for a test's message.
std::string JoinLines(const std::vector<std::string>& lines);
