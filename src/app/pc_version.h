#pragma once
// The PC version text the program sends to every monitor and shows in the About box.
#include <cstdint>
#include <string>

constexpr const char* kPcVersionUndefined = "Undefined";

// "Tenvra7BU" followed directly by the ProductVersion of the file's version block, or
// "Tenvra7BU" alone when the block has none.
std::string MakePcVersionText(const std::string& modulePath, std::uint16_t systemLanguage);
