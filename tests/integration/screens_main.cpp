// Test main of the window's placement on screens other than the usual one: the offscreen
// platform is given a 640 x 480 screen and, to its right, a 1920 x 1080 screen at scale 2
// (960 x 540 in the window's pixels), both with window-manager frames.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "tenvra-screens-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    const std::string config = folder + "/screens.json";
    std::ofstream(config) << R"({"windowFrameMargins": true, "screens": [
        {"name": "wide", "x": 640, "y": 0, "width": 960, "height": 540, "dpr": 2,
         "logicalDpi": 96, "logicalBaseDpi": 96},
        {"name": "small", "x": 0, "y": 0, "width": 640, "height": 480, "dpr": 1,
         "logicalDpi": 96, "logicalBaseDpi": 96}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    QApplication app(argc, argv);
    std::filesystem::remove_all(folder); // read when the platform started
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
