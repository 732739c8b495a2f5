// Test main of the soak: the application measures every event the user-interface thread
// handles (ui_block_meter.h); offscreen unless a platform is chosen.
#include <cstdlib>
#include <gtest/gtest.h>

#include "ui_block_meter.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    CMeteredApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
