#pragma once
// Every test binary logs into a debug-log block of its own, "/NX7B-test-<pid>", named through
// the environment so that the programs a test starts use it too; the block is removed when
// each test ends and when the binary ends, so a run leaves nothing under /dev/shm. Fixtures
// that point the channel elsewhere remove their own block.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace tenvra_test {

inline const std::string& OwnLogBlock() {
    static const std::string name = "/NX7B-test-" + std::to_string(getpid());
    return name;
}

class CLogBlockRemover : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { shm_unlink(OwnLogBlock().c_str()); }
};

// Call first thing in main, before InitGoogleTest.
inline void UseOwnLogBlock() {
    setenv("TENVRA_DEBUG_LOG_BLOCK", OwnLogBlock().c_str(), 1);
    std::atexit([] { shm_unlink(OwnLogBlock().c_str()); });
}

// After InitGoogleTest: removes the block after each test.
inline void RemoveLogBlockAfterEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CLogBlockRemover);
}

} // namespace tenvra_test
