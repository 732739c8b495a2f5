#pragma once
// CVersionInfo reads the version block of a program file: the block the build embeds in the
// executable (version_block.cpp.in) in the ELF section ".tenvra_version".
//
// The block is text, ending at its first zero byte: the line "TENVRA-VERSION 1", then one
// "path=value" line per entry. "\VarFileInfo\Translation" lists the translations as
// 8 hexadecimal digits each (language, then code page), blank-separated; each translation's
// strings sit under "\StringFileInfo\<language><code page>\<key>".
#include <cstdint>
#include <string>
#include <vector>

// The translation of a version block: a language id and a code page.
struct CTranslation {
    std::uint16_t language;
    std::uint16_t codePage;
};

// The running program's file.
std::string OwnModulePath();
// The system's language as a language id (0x0409 for US English, 0 when unknown).
std::uint16_t SystemDefaultLangId();

// The size of the file's version block, 0 when it has none (or it cannot be read).
std::uint32_t VersionBlockSize(const std::string& path);
// Fills data (size bytes) with the file's version block; false when that fails.
bool ReadVersionBlock(const std::string& path, std::uint32_t size, std::string& data);

class CVersionInfo {
public:
    explicit CVersionInfo(std::string modulePath = OwnModulePath(),
                          std::uint16_t systemLanguage = SystemDefaultLangId());
    virtual ~CVersionInfo() = default;

    // Reads the block and chooses the translation: the last one in the system's language,
    // else the first.
    void Read();
    // The value of key in the chosen translation; empty when it has none.
    std::string Lookup(const std::string& key) const;

    std::uint32_t TranslationCount() const { return m_dwTransCount; }
    int TranslationIndex() const { return m_nTransIndex; }

private:
    // The value at a block path; false when the block has no such entry.
    bool Query(const std::string& path, std::string& value) const;

    std::vector<CTranslation> m_translations;
    std::string m_modulePath;
    std::uint32_t m_dwSize = 0;
    std::string m_data;
    bool m_bHasData = false;
    std::uint32_t m_dwTransCount = 0;
    int m_nTransIndex = -1;
    std::uint16_t m_wSystemLanguage;
};
