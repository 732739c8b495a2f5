// Test main of the soak: the application measures every event the user-interface thread
// handles (ui_block_meter.h); offscreen unless a platform is chosen.
#include <cstdlib>
#include <gtest/gtest.h>

#include "test_log_block.h"

#include "ui_block_meter.h"

int main(int argc, char** argv) {
    tenvra_test::UseOwnLogBlock();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    CMeteredApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tenvra_test::RemoveLogBlockAfterEachTest();
    return RUN_ALL_TESTS();
}
