// The shipped udev rules must mark exactly the devices the backend takes for monitors.
#include <cstdio>
#include <fnmatch.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "device/libusb_match.h"
#include "device/usb_access_text.h"

namespace {

// Reads the rules from the source tree, not those installed on the machine. A file that cannot be
// opened gives an empty string, which the callers' checks then report.
std::string ReadRules(const char* name) {
    std::ifstream in(std::string(TENVRA_SOURCE_DIR) + "/dist/udev/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The glob of the first active line that compares key with "!=".
std::string PatternOf(const std::string& rules, const std::string& key) {
    // A line counts as a comment only if # is its first character. The key may stand anywhere in
    // the line, and the text between the quotes after != is returned. Without such a line the
    // result is empty, which callers use to tell that a filter is not active.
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
    // The glob is compared with the code's own test for all 65536 ids, so neither can change
    // alone. The counter is wider than 16 bits because a 16-bit one would wrap at 0xFFFF and the
    // loop would not end.
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", id); // sysfs writes lower-case hex
        EXPECT_EQ(fnmatch(product.c_str(), text, 0) == 0,
                  IsMonitorProductId(static_cast<std::uint16_t>(id)))
            << text;
    }

    // The property lists the interfaces as six hex digits each between colons, class first. The
    // glob must find ff0000 alone or after another interface, but must not take the ff in the
    // middle of 03ff00 for it.
    const std::string interfaces = PatternOf(rules, "ENV{ID_USB_INTERFACES}");
    ASSERT_FALSE(interfaces.empty());
    EXPECT_EQ(fnmatch(interfaces.c_str(), ":ff0000:", 0), 0);
    EXPECT_EQ(fnmatch(interfaces.c_str(), ":080650:ff0000:", 0), 0);
    EXPECT_NE(fnmatch(interfaces.c_str(), ":080650:", 0), 0);
    EXPECT_NE(fnmatch(interfaces.c_str(), ":03ff00:", 0), 0);

    // The vendor filter ships commented out, ready to edit.
    EXPECT_TRUE(PatternOf(rules, "ATTR{idVendor}").empty());
    // An empty pattern would also result if the line were gone altogether, so its commented form
    // is looked for as well.
    EXPECT_NE(rules.find("#ATTR{idVendor}!=\"vvvv\""), std::string::npos);
}

// The two files are tied together only by the property's name and value: one sets it, the other
// tests it. udev takes rule files in name order, so the 60 file has set it by the time the 70 file
// looks.
TEST(UdevRules, AccessIsGrantedToIdentifiedMonitorsOnly) {
    const std::string monitor = ReadRules("60-tenvra7bu-monitor.rules");
    const std::string access = ReadRules("70-tenvra7bu-uaccess.rules");
    EXPECT_NE(monitor.find("ENV{ID_TENVRA7BU_MONITOR}=\"1\""), std::string::npos);
    EXPECT_NE(access.find("ENV{ID_TENVRA7BU_MONITOR}==\"1\", TAG+=\"uaccess\""), std::string::npos);
    // The closing quote limits the search to a quoted value, so the bare word may still appear in
    // the file's remarks.
    EXPECT_EQ(monitor.find("uaccess\""), std::string::npos); // identification only
}

TEST(UdevRules, TheAccessDeniedTextNamesTheShippedRules) {
    for (const char* name : {USB_MONITOR_RULES, USB_ACCESS_RULES}) {
        EXPECT_FALSE(ReadRules(name).empty()) << name;
    }
    // Where the rules are not installed, the text tells how to install them.
    const std::string text = UsbAccessDeniedText(std::vector<std::string>{"/nonexistent"});
    for (const char* name : {USB_MONITOR_RULES, USB_ACCESS_RULES}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
    EXPECT_NE(text.find("dist/udev/"), std::string::npos);
    EXPECT_NE(text.find("udevadm"), std::string::npos);
}

TEST(UdevRules, InstalledRulesAreNamedWhereTheyAreInsteadOfAskingToCopyThem) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // is copied only afterwards.
    char pattern[] = "/tmp/tenvra-rules-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string etc = root + "/etc", lib = root + "/lib";
    ASSERT_EQ(mkdir(etc.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(lib.c_str(), 0700), 0);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the next check looks for it.
    auto put = [](const std::string& path) { std::ofstream(path) << "# rule\n"; };
    const std::vector<std::string> folders{etc, lib};

    put(lib + "/" + USB_MONITOR_RULES); // only one of the two: still to be installed
    EXPECT_NE(UsbAccessDeniedText(folders).find("dist/udev/"), std::string::npos);

    put(lib + "/" + USB_ACCESS_RULES);
    std::string text = UsbAccessDeniedText(folders);
    EXPECT_EQ(text.find("dist/udev/"), std::string::npos);
    EXPECT_NE(text.find(lib + "/" + USB_MONITOR_RULES), std::string::npos) << text;
    EXPECT_NE(text.find(lib + "/" + USB_ACCESS_RULES), std::string::npos) << text;
    EXPECT_NE(text.find("udevadm"), std::string::npos);

    // The administrator's copy overrides the package's, as it does for udev.
    put(etc + "/" + USB_ACCESS_RULES);
    // Both folders now hold the access rule; the text must name the one in the folder listed
    // first.
    text = UsbAccessDeniedText(folders);
    EXPECT_NE(text.find(etc + "/" + USB_ACCESS_RULES), std::string::npos) << text;

    // A folder of that name is not a rule file.
    ASSERT_EQ(std::remove((lib + "/" + USB_MONITOR_RULES).c_str()), 0);
    // With the real file gone from lib, only this directory bears the monitor rule's name. The
    // access rule is still there, so the advice to install can come only from the directory being
    // passed over.
    ASSERT_EQ(mkdir((etc + "/" + USB_MONITOR_RULES).c_str(), 0700), 0);
    EXPECT_NE(UsbAccessDeniedText(folders).find("dist/udev/"), std::string::npos);

    for (const std::string& path :
         {etc + "/" + USB_ACCESS_RULES, lib + "/" + USB_ACCESS_RULES}) {
        std::remove(path.c_str());
    }
    // rmdir removes only empty directories, so the files go first, then the inner directory, and
    // the root last.
    rmdir((etc + "/" + USB_MONITOR_RULES).c_str());
    rmdir(etc.c_str());
    rmdir(lib.c_str());
    rmdir(root.c_str());
}
