// The shipped udev rules must mark exactly the devices the backend takes for monitors.
#include <cstdio>
#include <fnmatch.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "device/libusb_match.h"
#include "device/usb_access_text.h"

namespace {

std::string ReadRules(const char* name) {
    std::ifstream in(std::string(TENVRA_SOURCE_DIR) + "/dist/udev/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The glob of the first active line that compares key with "!=".
std::string PatternOf(const std::string& rules, const std::string& key) {
    std::istringstream lines(rules);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string head = key + "!=\"";
        const std::size_t at = line.find(head);
        if (!line.empty() && line[0] != '#' && at != std::string::npos) {
            const std::size_t begin = at + head.size();
            return line.substr(begin, line.find('"', begin) - begin);
        }
    }
    return {};
}

} // namespace

TEST(UdevRules, IdentifyExactlyTheMonitorProductIds) {
    const std::string rules = ReadRules("60-tenvra7bu-monitor.rules");
    const std::string product = PatternOf(rules, "ATTR{idProduct}");
    ASSERT_FALSE(product.empty());
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", id); // sysfs writes lower-case hex
        EXPECT_EQ(fnmatch(product.c_str(), text, 0) == 0,
                  IsMonitorProductId(static_cast<std::uint16_t>(id)))
            << text;
    }

    const std::string interfaces = PatternOf(rules, "ENV{ID_USB_INTERFACES}");
    ASSERT_FALSE(interfaces.empty());
    EXPECT_EQ(fnmatch(interfaces.c_str(), ":ff0000:", 0), 0);
    EXPECT_EQ(fnmatch(interfaces.c_str(), ":080650:ff0000:", 0), 0);
    EXPECT_NE(fnmatch(interfaces.c_str(), ":080650:", 0), 0);
    EXPECT_NE(fnmatch(interfaces.c_str(), ":03ff00:", 0), 0);

    // The vendor filter ships commented out, ready to edit.
    EXPECT_TRUE(PatternOf(rules, "ATTR{idVendor}").empty());
    EXPECT_NE(rules.find("#ATTR{idVendor}!=\"vvvv\""), std::string::npos);
}

TEST(UdevRules, AccessIsGrantedToIdentifiedMonitorsOnly) {
    const std::string monitor = ReadRules("60-tenvra7bu-monitor.rules");
    const std::string access = ReadRules("70-tenvra7bu-uaccess.rules");
    EXPECT_NE(monitor.find("ENV{ID_TENVRA7BU_MONITOR}=\"1\""), std::string::npos);
    EXPECT_NE(access.find("ENV{ID_TENVRA7BU_MONITOR}==\"1\", TAG+=\"uaccess\""), std::string::npos);
    EXPECT_EQ(monitor.find("uaccess\""), std::string::npos); // identification only
}

TEST(UdevRules, TheAccessDeniedTextNamesTheShippedRules) {
    const std::string text = UsbAccessDeniedText();
    for (const char* name : {"60-tenvra7bu-monitor.rules", "70-tenvra7bu-uaccess.rules"}) {
        EXPECT_FALSE(ReadRules(name).empty()) << name;
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
    EXPECT_NE(text.find("dist/udev/"), std::string::npos);
}
