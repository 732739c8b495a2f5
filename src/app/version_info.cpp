/*
 * Reads a text block from a section of an ELF file and looks up values in it by path. The block is
 * a magic line followed by "path=value" lines. CVersionInfo::Read loads it, parses its translation
 * table and picks the entry for the system language; Lookup then puts that entry into the path it
 * queries. Read must therefore come before Lookup, which gives an empty string when there is no
 * block or no translation.
 */
#include "app/version_info.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "app/elf_section.h"

namespace {

constexpr const char* kSection = ".tenvra_version";
// The line end belongs to the magic, so a first line "TENVRA-VERSION 10" does not pass.
constexpr const char* kMagic = "TENVRA-VERSION 1\n";
constexpr std::size_t kMaxBlock = 64 * 1024;

// The block: the section's text up to its first zero byte, when it starts with the magic line.
bool LoadBlock(const std::string& path, std::string& block) {
    std::string section;
    if (!ReadElfSection(path, kSection, kMaxBlock, section)) {
        return false;
    }
    section.resize(section.find('\0') == std::string::npos ? section.size() : section.find('\0'));
    // A search backwards from position 0 can match at the very start and nowhere else. On failure
    // the caller's block stays as it was.
    if (section.rfind(kMagic, 0) != 0) {
        return false;
    }
    block = std::move(section);
    return true;
}

// Ignores case, so a block that spells a translation "040904B0" still matches the lower-case
// digits Lookup prints.
bool SamePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Does not check for overflow: the caller passes exactly eight digits, which fill 32 bits. Empty
// text is refused, and value may hold a partial result after a failure.
bool ParseHex(const std::string& text, std::uint32_t& value) {
    value = 0;
    for (char c : text) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                                                               : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return !text.empty();
}

// "040904b0 041103a4" into its pairs; false when any word is not 8 hexadecimal digits.
bool ParseTranslations(const std::string& text, std::vector<CTranslation>& out) {
    // Collected aside so that a bad word leaves out untouched. Blank text succeeds with no pairs,
    // which Read checks for separately.
    std::vector<CTranslation> pairs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ' || text[pos] == '\t') {
            ++pos;
            continue;
        }
        std::size_t end = text.find_first_of(" \t", pos);
        std::string word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::uint32_t value = 0;
        if (word.size() != 8 || !ParseHex(word, value)) {
            return false;
        }
        // The upper half goes first: "040904b0" gives 0x0409 and 0x04b0.
        pairs.push_back({static_cast<std::uint16_t>(value >> 16), static_cast<std::uint16_t>(value)});
        pos = end == std::string::npos ? text.size() : end;
    }
    out = std::move(pairs);
    return true;
}

} // namespace

std::string OwnModulePath() {
    std::array<char, 4096> buffer{};
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no terminating zero, so its length sets the end of the string; a failure
    // gives an empty path.
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

// 0 means no block, since a valid one holds at least the magic line.
std::uint32_t VersionBlockSize(const std::string& path) {
    std::string block;
    return LoadBlock(path, block) ? static_cast<std::uint32_t>(block.size()) : 0;
}

bool ReadVersionBlock(const std::string& path, std::uint32_t size, std::string& data) {
    std::string block;
    // A file changed between the two calls would hand back a block of another size.
    if (size == 0 || !LoadBlock(path, block) || block.size() != size) {
        return false;
    }
    data = std::move(block);
    return true;
}

CVersionInfo::CVersionInfo(std::string modulePath, std::uint16_t systemLanguage)
    : m_modulePath(std::move(modulePath)), m_wSystemLanguage(systemLanguage) {}

// May be called again: data, count and choice are reset first, so nothing of an earlier read
// survives a failed one.
void CVersionInfo::Read() {
    m_dwSize = VersionBlockSize(m_modulePath);
    m_data.clear();
    m_bHasData = ReadVersionBlock(m_modulePath, m_dwSize, m_data);
    m_translations.clear();
    m_dwTransCount = 0;
    // No translation table means no translation to choose: a stale choice would point at
    // nothing.
    m_nTransIndex = -1;
    std::string table;
    if (!m_bHasData || !Query("\\VarFileInfo\\Translation", table) ||
        !ParseTranslations(table, m_translations) || m_translations.empty()) {
        m_translations.clear();
        return;
    }
    m_dwTransCount = static_cast<std::uint32_t>(m_translations.size());
    // The first translation is the fallback. With "040904b0 041103a4", system language 0x0411
    // selects index 1 and 0x0407 stays at 0; of several entries for one language the last wins.
    m_nTransIndex = 0;
    for (std::size_t i = 0; i < m_translations.size(); ++i) {
        if (m_translations[i].language == m_wSystemLanguage) {
            m_nTransIndex = static_cast<int>(i);
        }
    }
}

// A missing key and an empty value both give an empty string. For 0x0409 and 0x04b0 the key is
// looked up under "\StringFileInfo\040904b0\".
std::string CVersionInfo::Lookup(const std::string& key) const {
    if (m_nTransIndex < 0 || !m_bHasData) {
        return {};
    }
    const CTranslation& t = m_translations[static_cast<std::size_t>(m_nTransIndex)];
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", t.language, t.codePage);
    std::string value;
    return Query(prefix + key, value) && !value.empty() ? value : std::string();
}

bool CVersionInfo::Query(const std::string& path, std::string& value) const {
    // Starts at the end of the first line, which skips the magic.
    std::size_t pos = m_data.find('\n');
    while (pos != std::string::npos && pos + 1 < m_data.size()) {
        std::size_t start = pos + 1;
        std::size_t end = m_data.find('\n', start);
        std::string line = m_data.substr(start, end == std::string::npos ? std::string::npos
                                                                          : end - start);
        // Splits at the first "=", so a value may contain more of them. Lines without one are
        // passed over, the first matching path wins, and value is left alone when none matches.
        std::size_t equals = line.find('=');
        if (equals != std::string::npos && SamePath(line.substr(0, equals), path)) {
            value = line.substr(equals + 1);
            return true;
        }
        pos = end;
    }
    return false;
}
