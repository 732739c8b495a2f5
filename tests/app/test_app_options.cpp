// The command-line options.
#include <gtest/gtest.h>

#include "app/app_options.h"

namespace {

struct COptionCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> simulated;
    std::optional<std::uint16_t> vendor;
    std::string tour;
};

class OptionsAccepted : public ::testing::TestWithParam<COptionCase> {};

TEST_P(OptionsAccepted, Parse) {
    const COptionCase& c = GetParam();
    CAppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.simulated, c.simulated);
    EXPECT_EQ(options.usbVendorId, c.vendor);
    EXPECT_EQ(options.tourDir, c.tour);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsAccepted,
    ::testing::Values(
        COptionCase{"None", {}, {}, std::nullopt, ""},
        COptionCase{"SimulateDefault", {"--simulate"}, {1}, std::nullopt, ""},
        COptionCase{"SimulateList", {"--simulate=3,16,3"}, {3, 16, 3}, std::nullopt, ""},
        COptionCase{"VendorSeparate", {"--usb-vendor", "0x0A1b"}, {}, 0x0a1b, ""},
        COptionCase{"VendorJoined", {"--usb-vendor=1234"}, {}, 0x1234, ""},
        COptionCase{"VendorEmptyMeansAny", {"--usb-vendor="}, {}, std::nullopt, ""},
        COptionCase{"TourSimulates", {"--tour", "out"}, {1}, std::nullopt, "out"},
        COptionCase{"TourOnTwo", {"--simulate=2,5", "--tour=t"}, {2, 5}, std::nullopt, "t"}),
    [](const ::testing::TestParamInfo<COptionCase>& info) { return std::string(info.param.name); });

struct CRefusedCase {
    const char* name;
    std::vector<std::string> args;
};

class OptionsRefused : public ::testing::TestWithParam<CRefusedCase> {};

TEST_P(OptionsRefused, SayWhy) {
    CAppOptions options;
    options.tourDir = "untouched";
    std::string error;
    EXPECT_FALSE(ParseAppOptions(GetParam().args, options, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(options.tourDir, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRefused,
    ::testing::Values(
        CRefusedCase{"NumberZero", {"--simulate=0"}},
        CRefusedCase{"NumberSeventeen", {"--simulate=17"}},
        CRefusedCase{"EmptyItem", {"--simulate=1,,2"}},
        CRefusedCase{"EmptyList", {"--simulate="}},
        CRefusedCase{"Trailing", {"--simulate=2x"}},
        CRefusedCase{"SeventeenMonitors",
                     {"--simulate=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,1"}},
        CRefusedCase{"VendorMissing", {"--usb-vendor"}},
        CRefusedCase{"VendorTooLong", {"--usb-vendor", "0x12345"}},
        CRefusedCase{"VendorNotHex", {"--usb-vendor", "vendor"}},
        CRefusedCase{"VendorWithSimulate", {"--simulate", "--usb-vendor", "0x1234"}},
        CRefusedCase{"TourMissing", {"--tour"}},
        CRefusedCase{"TourEmpty", {"--tour="}},
        CRefusedCase{"Unknown", {"--frobnicate"}},
        CRefusedCase{"Positional", {"datafile.A01"}}),
    [](const ::testing::TestParamInfo<CRefusedCase>& info) { return std::string(info.param.name); });

} // namespace
