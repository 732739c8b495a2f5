#pragma once
// SHA-256 (FIPS 180-4), small and on the standard library only, for the study record's
// hash chain and the data files' hashes: the writer thread, the tools and the benchmarks
// use it without Qt.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CSha256 {
public:
    CSha256();
    void Add(const void* data, std::size_t size);
    void Add(std::string_view text) { Add(text.data(), text.size()); }
    // The digest; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();
    // The digest as 64 lowercase hexadecimal digits.
    std::string FinishHex();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_h;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_used = 0;
    std::uint64_t m_length = 0; // bytes added
};

std::string Sha256Hex(std::string_view bytes);
// The hash of a file's bytes; false (and errorNumber set) when it cannot be read. A path
// that is not a regular file is refused (EINVAL), so a FIFO never blocks the reader.
bool Sha256File(const std::string& path, std::string& hex, int& errorNumber);
