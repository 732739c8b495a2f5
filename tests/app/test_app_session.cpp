// What a session stands on: its profile (real, simulated, tour) with its data folder, and
// its USB backend with the vendor filter.
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/app_backend.h"
#include "app/app_profile.h"
#include "device/usb_backend.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "settings/preference.h"
#include "settings/section.h"

namespace {

class SessionProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_docsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
        m_docs = m_docsDir.path().toStdString() + "/";
    }
    QTemporaryDir m_home;
    QTemporaryDir m_docsDir;
    std::string m_docs;
    const std::string m_section = SectionName(PREF_SECTION_NO);
};

TEST_F(SessionProfile, ASimulatedSessionNeitherReadsNorChangesTheRealSettings) {
    const std::string realData = m_docs + "real-data/";
    std::filesystem::create_directory(realData);
    {
        CSessionProfile real = OpenSessionProfile(ESessionKind::Real, m_docs);
        real.profile->WriteString(m_section, "dataFolder", realData);
        real.profile->WriteString(m_section, "ID_NO", "R17");
    }
    {
        CSessionProfile sim = OpenSessionProfile(ESessionKind::Simulated, m_docs);
        EXPECT_EQ(sim.dataFolderDefault, m_docs + "demo/");
        CPreference pref(*sim.profile, sim.dataFolderDefault);
        EXPECT_EQ(pref.GetDataFolder(), m_docs + "demo/");
        EXPECT_TRUE(std::filesystem::is_directory(m_docs + "demo"));
        EXPECT_EQ(pref.GetIdNo(), "");
        pref.SetIdNo("SIM1");
        pref.SaveAnimalSetting();
        pref.SetTimerMode(1);
        pref.SaveMonitorSetting();
    }
    CSessionProfile real = OpenSessionProfile(ESessionKind::Real, m_docs);
    EXPECT_EQ(real.dataFolderDefault, m_docs);
    CPreference pref(*real.profile, real.dataFolderDefault);
    EXPECT_EQ(pref.GetDataFolder(), realData);
    EXPECT_EQ(pref.GetIdNo(), "R17");
    EXPECT_EQ(pref.GetTimerMode(), 0);
    // And the simulated session kept its own.
    CSessionProfile sim = OpenSessionProfile(ESessionKind::Simulated, m_docs);
    EXPECT_EQ(sim.profile->GetString(m_section, "ID_NO", ""), "SIM1");
}

TEST_F(SessionProfile, ATourWritesIntoItsOwnFolderAndStoresNothing) {
    const std::string tourData = m_docs + "tour/data/";
    {
        CSessionProfile tour = OpenSessionProfile(ESessionKind::Tour, m_docs, tourData);
        CPreference pref(*tour.profile, tour.dataFolderDefault);
        EXPECT_EQ(pref.GetDataFolder(), tourData);
        EXPECT_TRUE(std::filesystem::is_directory(tourData));
        pref.SetIdNo("T1");
        pref.SaveAnimalSetting();
    }
    for (ESessionKind kind : {ESessionKind::Real, ESessionKind::Simulated}) {
        CSessionProfile stored = OpenSessionProfile(kind, m_docs);
        EXPECT_EQ(stored.profile->GetString(m_section, "ID_NO", "none"), "none");
    }
}

TEST(SessionBackend, TheOptionWinsOverTheProfileAndABadProfileValueIsReported) {
    CMemoryProfile profile;
    CScriptedPrompt prompt;
    CAppOptions options;
    const std::string section = SectionName(PREF_SECTION_NO);
    EXPECT_EQ(ChooseUsbVendor(options, profile, prompt), std::nullopt);
    profile.WriteString(section, "usbVendorId", "0x1a2B");
    EXPECT_EQ(ChooseUsbVendor(options, profile, prompt), 0x1a2b);
    options.usbVendorGiven = true;
    options.usbVendorId = 0x0042;
    EXPECT_EQ(ChooseUsbVendor(options, profile, prompt), 0x0042);
    options.usbVendorId.reset(); // "--usb-vendor=" lifts the profile's filter
    EXPECT_EQ(ChooseUsbVendor(options, profile, prompt), std::nullopt);
    EXPECT_TRUE(prompt.Asks().empty());

    options = CAppOptions();
    profile.WriteString(section, "usbVendorId", "0xZZ");
    EXPECT_EQ(ChooseUsbVendor(options, profile, prompt), std::nullopt);
    ASSERT_EQ(prompt.Asks().size(), 1u);
    EXPECT_NE(prompt.Asks()[0].text.find("\"0xZZ\""), std::string::npos);
}

TEST(SessionBackend, SimulatedMonitorsCarryTheGivenNumbers) {
    CAppOptions options;
    options.simulated = {2, 16};
    CScriptedPrompt prompt;
    std::unique_ptr<IUsbBackend> backend = MakeUsbBackend(options, std::nullopt, prompt);
    std::vector<CUsbDeviceInfo> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].productId, 0x101);
    EXPECT_EQ(found[1].productId, 0x10F);
    EXPECT_TRUE(prompt.Asks().empty());
}

} // namespace
