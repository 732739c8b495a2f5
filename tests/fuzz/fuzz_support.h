#pragma once
// What the fuzz targets share: a check that stops the run on a broken property (libFuzzer and
// the replay runner both report the abort with the input that caused it), a reader that cuts
// an input into the pieces a target feeds on, and a private folder for targets that need files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

[[noreturn]] inline void FuzzFail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? void(0) : FuzzFail(#cond, __FILE__, __LINE__))

class CFuzzInput {
public:
    CFuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    std::size_t Left() const { return m_size - m_pos; }
    // The next byte; 0 once the input is used up.
    std::uint8_t Byte() { return Empty() ? 0 : m_data[m_pos++]; }
    // Up to n bytes into out; how many there were.
    std::size_t Take(std::uint8_t* out, std::size_t n) {
        std::size_t k = std::min(n, Left());
        if (k) {
            std::memcpy(out, m_data + m_pos, k);
        }
        m_pos += k;
        return k;
    }
    // A text of up to max bytes, its length in the byte before it.
    std::string Text(std::size_t max) {
        std::size_t n = std::min<std::size_t>(Byte(), max);
        std::string s(std::min(n, Left()), '\0');
        Take(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A folder of its own under the temporary directory, removed with everything in it at the
// end of the run.
class CFuzzFolder {
public:
    CFuzzFolder();
    ~CFuzzFolder();
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;
    // With the trailing "/".
    const std::string& Path() const { return m_path; }
    // Removes what the last input left in the folder.
    void Empty() const;

private:
    std::string m_path;
};
