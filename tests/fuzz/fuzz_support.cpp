/*
 * Makes a uniquely named folder, aborting if that fails, clears it between inputs and deletes it
 * at destruction; errors while removing are ignored.
 */
#include "fuzz_support.h"

#include <filesystem>
#include <unistd.h>

CFuzzFolder::CFuzzFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tenvra-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (mkdtemp(tmpl.data()) == nullptr) {
        FuzzFail("mkdtemp", __FILE__, __LINE__);
    }
    m_path = tmpl + "/";
}

CFuzzFolder::~CFuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void CFuzzFolder::Empty() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(m_path, ec)) {
        std::filesystem::remove_all(e.path(), ec);
    }
}
