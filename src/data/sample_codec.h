#pragma once
// The data file's compressed sample block: a 16-bit length L (the whole block, these head
// bytes included), the first sample, then the differences of neighbours as nibble runs,
// short codes (|d| 8..31) and long codes (|d| 32 and more, up to the 14 bits a long code
// holds, which covers every difference of 12-bit samples).
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t SAMPLE_BLOCK_HEAD = 4;

std::vector<std::uint8_t> CompressSamples(const std::int16_t* x, int n);

// Decodes one block at the start of data (size bytes available) into n samples. Returns the
// block's length L, or 0 when the block is malformed or truncated; error then says why.
std::size_t DecompressSamples(const std::uint8_t* data, std::size_t size, std::int16_t* x, int n,
                              const char** error);
