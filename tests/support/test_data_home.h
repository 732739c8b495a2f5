#pragma once
// Every test binary keeps what the program keeps in the user's data home (the study record)
// in a folder of its own, named through the environment so that the programs a test starts
// use it too, and removed when the binary ends: a run never writes the real home. The folder
// is only named here; the program makes it when it first writes there, so a binary that
// writes nothing (or ends without running its exit handlers) leaves nothing behind.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tenvra_test {

// Call first thing in main.
inline void UseOwnDataHome() {
    static const std::string folder = "/tmp/tenvra-test-home-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::atexit([] { std::system(("rm -rf '" + folder + "'").c_str()); });
}

} // namespace tenvra_test
