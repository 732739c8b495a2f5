#pragma once
// Every test binary keeps what the program keeps in the user's data home (the study record)
// in a folder of its own, named through the environment so that the programs a test starts
// use it too, and removed when the binary ends: a run never writes the real home.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tenvra_test {

// Call first thing in main.
inline void UseOwnDataHome() {
    static std::string folder;
    char pattern[] = "/tmp/tenvra-test-home-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    folder = pattern;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::atexit([] { std::system(("rm -rf '" + folder + "'").c_str()); });
}

} // namespace tenvra_test
