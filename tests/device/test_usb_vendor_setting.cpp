/*
 * Checks ParseUsbVendorId by its result and the value it writes: blank text means no vendor, one
 * to four hexadecimal digits with an optional 0x give an id.
 */
#include <gtest/gtest.h>

#include "device/usb_vendor_setting.h"

TEST(UsbVendorSetting, ReadsHexadecimalIdsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        std::optional<std::uint16_t> vendor;
    };
    const Case cases[] = {
        {"", true, std::nullopt},       {"  ", true, std::nullopt},
        {"1234", true, 0x1234},         {"0x1a2B", true, 0x1A2B},
        {" 0XFFFF ", true, 0xFFFF},     {"7", true, 0x0007},
        {"12345", false, std::nullopt}, {"0x", false, std::nullopt},
        {"12g4", false, std::nullopt},  {"-123", false, std::nullopt},
        {"0x 12", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // 0x5555 is in no row, so it shows that refused text leaves the value alone while blank
        // text clears it.
        std::optional<std::uint16_t> vendor = 0x5555;
        EXPECT_EQ(ParseUsbVendorId(c.text, &vendor), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(vendor, c.ok ? c.vendor : std::optional<std::uint16_t>(0x5555))
            << '"' << c.text << '"';
    }
}
