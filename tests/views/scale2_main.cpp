// Test main of the panes on a high-density screen: the offscreen platform at scale 2, so
// that each pane pixel is two device pixels each way.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "test_log_block.h"

int main(int argc, char** argv) {
    tenvra_test::UseOwnLogBlock();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tenvra_test::RemoveLogBlockAfterEachTest();
    return RUN_ALL_TESTS();
}
