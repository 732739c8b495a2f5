// The command-line options.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_options.h"
#include "app/app_store.h"
#include "platform/profile.h"
#include "settings/section.h"
#include "study/study_paths.h"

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
        CRefusedCase{"StoreMissing", {"--store"}},
        CRefusedCase{"StoreWithPassword", {"--store", "postgresql://tech:secret@lab/study"}},
        CRefusedCase{"StorePasswordKeyword", {"--store=host=lab password=secret"}},
        CRefusedCase{"StoreUnknownScheme", {"--store", "mysql://lab/study"}},
        CRefusedCase{"DeviceZero", {"--device", "0"}},
        CRefusedCase{"DeviceSeventeen", {"--device=17"}},
        CRefusedCase{"DeviceMissing", {"--device"}},
        CRefusedCase{"DeviceTwo", {"--device=2,5"}},
        CRefusedCase{"DeviceNotANumber", {"--device", "two"}},
        CRefusedCase{"DeviceNotSimulated", {"--simulate=2,5", "--device", "3"}},
        CRefusedCase{"DeviceWithTour", {"--device", "2", "--tour", "t"}},
        CRefusedCase{"StudyWithDevice", {"--study", "--device", "2"}},
        CRefusedCase{"StudyWithTour", {"--study", "--tour", "t"}},
        CRefusedCase{"Positional", {"datafile.A01"}}),
    [](const ::testing::TestParamInfo<CRefusedCase>& info) { return std::string(info.param.name); });

struct CDeviceCase {
    const char* name;
    std::vector<std::string> args;
    int device;
    std::vector<int> simulated;
    // What a copy started from this one for monitor 7 is given.
    std::vector<std::string> copyArgs;
};

class DeviceOption : public ::testing::TestWithParam<CDeviceCase> {};

TEST_P(DeviceOption, BindsAndIsPassedOnWithTheChoiceOfMonitors) {
    const CDeviceCase& c = GetParam();
    CAppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.device, c.device);
    EXPECT_EQ(options.BoundDevIndex(), c.device - 1);
    EXPECT_EQ(options.simulated, c.simulated);
    EXPECT_EQ(BoundCopyArguments(options, 7), c.copyArgs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceOption,
    ::testing::Values(
        CDeviceCase{"Unbound", {}, 0, {}, {"--device", "7"}},
        CDeviceCase{"Real", {"--device", "16"}, 16, {}, {"--device", "7"}},
        CDeviceCase{"RealVendor", {"--device=2", "--usb-vendor", "0x0a1b"}, 2, {},
                    {"--device", "7", "--usb-vendor=0x0a1b"}},
        CDeviceCase{"AnyVendor", {"--usb-vendor="}, 0, {}, {"--device", "7", "--usb-vendor="}},
        // Plain --simulate simulates the bound monitor; a list is kept as it is.
        CDeviceCase{"SimulatesItsOwn", {"--simulate", "--device", "3"}, 3, {3},
                    {"--device", "7", "--simulate=3"}},
        CDeviceCase{"SimulateFirst", {"--device", "3", "--simulate"}, 3, {3},
                    {"--device", "7", "--simulate=3"}},
        CDeviceCase{"SimulatedList", {"--simulate=2,5,7", "--device=5"}, 5, {2, 5, 7},
                    {"--device", "7", "--simulate=2,5,7"}}),
    [](const ::testing::TestParamInfo<CDeviceCase>& info) { return std::string(info.param.name); });

TEST(StudyOption, OpensTheStudyWindowAloneOnTheRealOrTheSimulatedRecord) {
    CAppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"--study"}, options, error)) << error;
    EXPECT_TRUE(options.study);
    EXPECT_FALSE(options.Simulate());
    ASSERT_TRUE(ParseAppOptions({"--study", "--simulate"}, options, error)) << error;
    EXPECT_TRUE(options.study && options.Simulate());
    EXPECT_NE(AppOptionsHelp().find("--study"), std::string::npos);
}

TEST(DeviceOption, ARefusalShowsTheUsage) {
    CAppOptions options;
    std::string error;
    ASSERT_FALSE(ParseAppOptions({"--device", "17"}, options, error));
    EXPECT_EQ(error.rfind("--device takes one monitor's device number from 1 to 16, not \"17\"", 0),
              0u)
        << error;
    EXPECT_NE(error.find(AppOptionsHelp()), std::string::npos);
    EXPECT_NE(AppOptionsHelp().find("--device N"), std::string::npos);
}

} // namespace

TEST(StudyStoreChoice, TheOptionWinsOverTheProfileAndAServerIsAddedToTheLocalStore) {
    struct Case {
        const char* option;  // --store, "" when not given
        const char* profile; // studyStore, "" when not set
        ESessionKind kind;
        std::string local;
        const char* server;
        bool problem;
    };
    const std::string real = DefaultStudyStorePath(false);
    const std::string simulated = DefaultStudyStorePath(true);
    const Case cases[] = {
        {"", "", ESessionKind::Real, real, "", false},
        {"", "", ESessionKind::Simulated, simulated, "", false},
        {"", "/srv/study.sqlite", ESessionKind::Real, "/srv/study.sqlite", "", false},
        {"", "service=lab", ESessionKind::Real, real, "service=lab", false},
        {"sqlite:/tmp/s.sqlite", "service=lab", ESessionKind::Real, "/tmp/s.sqlite", "", false},
        {"postgresql://lab/study", "", ESessionKind::Simulated, simulated,
         "postgresql://lab/study", false},
        // A password in the profile is not used: the local store alone, and the user is told.
        {"", "postgresql://u:pw@lab/study", ESessionKind::Real, real, "", true},
        {"", "service=lab", ESessionKind::Tour, "tourdir/study.sqlite", "", false},
    };
    for (const Case& c : cases) {
        CAppOptions options;
        options.store = c.option;
        options.tourDir = "tourdir";
        CMemoryProfile profile;
        if (*c.profile != '\0') {
            profile.WriteString(SectionName(PREF_SECTION_NO), STUDY_STORE_KEY, c.profile);
        }
        const CStoreChoice choice = ChooseStudyStore(options, profile, c.kind);
        EXPECT_EQ(choice.localPath, c.local) << c.option << " | " << c.profile;
        EXPECT_EQ(choice.labServer, c.server) << c.option << " | " << c.profile;
        EXPECT_EQ(!choice.problem.empty(), c.problem) << choice.problem;
        EXPECT_EQ(choice.problem.find("pw@"), std::string::npos) << "the password is repeated";
    }
    CAppOptions bound;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"--store", "service=lab"}, bound, error)) << error;
    const std::vector<std::string> copy = BoundCopyArguments(bound, 5);
    EXPECT_NE(std::find(copy.begin(), copy.end(), "--store=service=lab"), copy.end());
}
