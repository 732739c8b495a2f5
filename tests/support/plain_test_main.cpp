// Test main for binaries without Qt (thread-sanitizer runs, pure formats).
#include <gtest/gtest.h>

#include "test_log_block.h"

int main(int argc, char** argv) {
    tenvra_test::UseOwnLogBlock();
    ::testing::InitGoogleTest(&argc, argv);
    tenvra_test::RemoveLogBlockAfterEachTest();
    return RUN_ALL_TESTS();
}
