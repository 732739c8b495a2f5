// Test main for binaries that use Qt: offscreen unless a platform is chosen, and one
// QApplication before any widget.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "test_data_home.h"
#include "test_log_block.h"

int main(int argc, char** argv) {
    tenvra_test::UseOwnLogBlock();
    tenvra_test::UseOwnDataHome();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tenvra_test::RemoveLogBlockAfterEachTest();
    return RUN_ALL_TESTS();
}
