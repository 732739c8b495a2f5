#pragma once
// Reading one named section of an ELF file (an executable, a shared library or an object).
#include <cstddef>
#include <string>

// The contents of the section called name, or false when the file is not a readable ELF
// file of this machine's byte order, has no such section, or the section holds more than
// maxSize bytes.
bool ReadElfSection(const std::string& path, const std::string& name, std::size_t maxSize,
                    std::string& contents);
