/*
 * Finds a section by name and copies its bytes out. ReadElfSection checks the magic, byte order
 * and class, then calls FindSection with the header types of that class. FindSection goes from the
 * file header to the section table, the name table and the section itself, checking sizes taken
 * from the file before allocating by them. contents changes only on success.
 */
#include "app/elf_section.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <vector>

namespace {

// Bytes [offset, offset + size) of the file; false when the file is shorter.
bool ReadAt(std::ifstream& file, std::uint64_t offset, std::uint64_t size, void* out) {
    // A read that ran past the end leaves error bits that would make later seeks and reads fail.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return file.good() && static_cast<std::uint64_t>(file.gcount()) == size;
}

template <class Ehdr, class Shdr>
bool FindSection(std::ifstream& file, const std::string& name, std::size_t maxSize,
                 std::string& contents) {
    Ehdr header{};
    // The table is read below as an array of Shdr, so the file's entry size must match the struct
    // exactly.
    if (!ReadAt(file, 0, sizeof header, &header) || header.e_shentsize != sizeof(Shdr)) {
        return false;
    }
    // Files with more sections than the header field holds keep the real count and the
    // name table's index in section 0.
    Shdr first{};
    if (header.e_shoff == 0 || !ReadAt(file, header.e_shoff, sizeof first, &first)) {
        return false;
    }
    std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    std::uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // The count comes from the file; this bounds the allocation to 64 MiB with 64-byte entries.
    constexpr std::uint64_t kMaxSections = 1u << 20;
    if (count == 0 || count > kMaxSections || namesIndex >= count) {
        return false;
    }
    std::vector<Shdr> sections(count);
    if (!ReadAt(file, header.e_shoff, count * sizeof(Shdr), sections.data())) {
        return false;
    }
    const Shdr& names = sections[namesIndex];
    constexpr std::uint64_t kMaxNames = 16u << 20;
    if (names.sh_type != SHT_STRTAB || names.sh_size == 0 || names.sh_size > kMaxNames) {
        return false;
    }
    std::vector<char> nameTable(names.sh_size);
    if (!ReadAt(file, names.sh_offset, names.sh_size, nameTable.data())) {
        return false;
    }
    // Ends the last name inside the table, so the comparison below cannot run past it; the size
    // was checked to be nonzero.
    nameTable.back() = '\0';
    for (const Shdr& section : sections) {
        // A name offset outside the table skips that section only.
        if (section.sh_name >= nameTable.size() || name != &nameTable[section.sh_name]) {
            continue;
        }
        // SHT_NOBITS sections occupy no bytes in the file. The first section with the name
        // decides, so a later one is not tried.
        if (section.sh_type == SHT_NOBITS || section.sh_size > maxSize) {
            return false;
        }
        std::string bytes(section.sh_size, '\0');
        if (!ReadAt(file, section.sh_offset, section.sh_size, bytes.data())) {
            return false;
        }
        contents = std::move(bytes);
        return true;
    }
    return false;
}

} // namespace

bool ReadElfSection(const std::string& path, const std::string& name, std::size_t maxSize,
                    std::string& contents) {
    std::ifstream file(path, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    if (!file || !ReadAt(file, 0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return false;
    }
    const unsigned char order = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    // Headers are read straight into structs without byte swapping, so a file of the other order
    // would give wrong numbers.
    if (ident[EI_DATA] != order) {
        return false;
    }
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, name, maxSize, contents);
    case ELFCLASS32:
        return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, name, maxSize, contents);
    default:
        return false;
    }
}
