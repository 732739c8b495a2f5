// The application object: its texts, the About command, and the start-up sequence on a
// simulated monitor (virtual time; nothing here waits for the monitor).
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/about_dlg.h"
#include "app/tenvra_app.h"
#include "data/tenvra_doc.h"
#include "frame/main_frame.h"
#include "platform/ids.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "platform/wall_clock.h"
#include "settings/section.h"
#include "sim/sim_backend.h"

namespace fs = std::filesystem;

namespace {

class TenvraApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
        m_docs = m_home.path().toStdString() + "/Documents/";
        m_services.prompt = &m_prompt;
        m_services.clock = &m_clock;
        m_services.timers = &m_timers;
        m_services.documentsFolder = m_docs;
        m_services.modulePath = TENVRA_PROGRAM;
        m_services.systemLanguage = 0x0409;
        m_services.propertyFolder = m_home.path().toStdString();
        m_services.backend = &m_backend;
        m_services.lockFolder = m_home.path().toStdString();
        m_options.simulated = {1};
        m_backend.AddMonitor(0);
    }

    // Starts the application; every frame timer then fires only when the test says so.
    std::unique_ptr<CTenvraApp> Start() {
        auto app = std::make_unique<CTenvraApp>(m_options, m_services);
        m_timers.SetHandler([raw = app.get()](UINT id) { raw->Frame()->OnTimer(id); });
        EXPECT_TRUE(app->InitInstance());
        return app;
    }

    static QString Control(QDialog& dialog, int id) {
        auto* label = dialog.findChild<QLabel*>(QString::number(id));
        return label ? label->text() : QString();
    }

    QTemporaryDir m_home;
    std::string m_docs;
    CScriptedPrompt m_prompt;
    CManualClock m_clock{1'800'000'000};
    CManualTimers m_timers;
    CVirtualSimClock m_simClock;
    CSimBackend m_backend{m_simClock};
    CAppOptions m_options;
    CAppServices m_services;
};

TEST_F(TenvraApp, HoldsThePcVersionOfItsFileAndTheMonitorVersionText) {
    CTenvraApp app(m_options, m_services);
    EXPECT_EQ(app.PcVersionText(), "Tenvra7BU1, 0, 2, 0");
    EXPECT_EQ(app.MonitorVersionText(), "-----");
    EXPECT_EQ(app.ExtendedAnimalNumber(), 0);

    m_services.modulePath = FIXTURE_NO_PRODUCT;
    EXPECT_EQ(CTenvraApp(m_options, m_services).PcVersionText(), "Tenvra7BU");

    const std::pair<const char*, int> cases[] = {{"NX-7B 1.02", 1}, {"NX-7B 1.08", 1},
                                                 {"NX-7B 1.09", 0}, {"NX-7B 1.01", 0},
                                                 {"NX-7B 1.0B", 0}, {"", 0}};
    for (const auto& [text, extended] : cases) {
        app.SetMonitorVersionText(text);
        EXPECT_EQ(app.MonitorVersionText(), text);
        EXPECT_EQ(app.ExtendedAnimalNumber(), extended) << text;
    }
}

TEST_F(TenvraApp, StartUpOnASimulatedMonitor) {
    std::unique_ptr<CTenvraApp> app = Start();
    EXPECT_TRUE(m_prompt.Asks().empty()) << m_prompt.Asks().front().caption;
    for (const char* folder :
         {"VantrelFiles", "VantrelFiles/TenvraKW", "VantrelFiles/TenvraKW/Preference", "demo"}) {
        EXPECT_TRUE(fs::is_directory(m_docs + folder)) << folder;
    }
    CMainFrame& frame = *app->Frame();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.WindowPropertyValue(), kWindowPropertyUnopened);
    EXPECT_TRUE(fs::exists(frame.WindowPropertySocket()));
    EXPECT_EQ(app->Doc()->Pref().GetDataFolder(), m_docs + "demo/");
    EXPECT_FALSE(app->Doc()->LongAnimalNumbers());
    EXPECT_EQ(frame.windowTitle(), "Tenvra7BU [simulated]") << "before any connect tick";
    ASSERT_TRUE(m_timers.Fire(TIMER_CONNECT)) << "the connection cycle has started";
    QCoreApplication::processEvents(); // the caption is rebuilt on a posted message
    EXPECT_TRUE(frame.windowTitle().endsWith(" [simulated]")) << frame.windowTitle().toStdString();

    // The version the frame hands over is the one the About box and the document use.
    const char version[] = "NX-7B 1.05";
    frame.SendMessage(WM_DEV_VERSION, reinterpret_cast<WPARAM>(version), sizeof version - 1);
    EXPECT_EQ(app->MonitorVersionText(), version);
    EXPECT_TRUE(app->Doc()->LongAnimalNumbers());
}

TEST_F(TenvraApp, AboutShowsDashesBeforeAnyMonitorThenItsVersion) {
    std::unique_ptr<CTenvraApp> app = Start();
    QString device, software, legal;
    auto read = [&](QDialog& dialog) {
        device = Control(dialog, IDC_ABOUT_DEVICE_VERSION);
        software = Control(dialog, IDC_ABOUT_VERSION);
        legal = Control(dialog, IDC_ABOUT_LEGAL);
        return IDOK;
    };
    m_prompt.QueueModal(read);
    ASSERT_TRUE(app->Frame()->RunCommand(ID_APP_ABOUT));
    EXPECT_EQ(device, "Device Version -----");
    EXPECT_EQ(software, "Software: Tenvra7BU1, 0, 2, 0");
    EXPECT_EQ(legal, "Copyright (C) 2026 Vantrel7B");

    app->SetMonitorVersionText("NX-7B 1.05");
    m_prompt.QueueModal(read);
    app->ShowAbout();
    EXPECT_EQ(device, "Device Version NX-7B 1.05");
}

TEST_F(TenvraApp, ASecondStartCreatesNothingAndShowsNothing) {
    Start().reset();
    m_prompt.ClearAsks();
    const auto before = fs::last_write_time(m_docs + "VantrelFiles/TenvraKW");
    std::unique_ptr<CTenvraApp> again = Start();
    EXPECT_TRUE(m_prompt.Asks().empty());
    EXPECT_EQ(fs::last_write_time(m_docs + "VantrelFiles/TenvraKW"), before);
}

// A writer killed a moment ago left its temporary file in the data folder; the next start
// removes it, and nothing else.
TEST_F(TenvraApp, AStartRemovesWhatAKilledWriterLeftInTheDataFolder) {
    const pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string data = m_docs + "demo/";
    fs::create_directories(data);
    const std::string left = ".tenvra-" + std::to_string(dead) + "-0.tmp";
    for (const std::string& name :
         {left, std::string(".tenvra-1-0.tmp"), std::string("A05090012.001")}) {
        std::ofstream(data + name) << "x";
    }
    std::unique_ptr<CTenvraApp> app = Start();
    ASSERT_EQ(app->Doc()->Pref().GetDataFolder(), data);
    EXPECT_FALSE(fs::exists(data + left));
    EXPECT_TRUE(fs::exists(data + ".tenvra-1-0.tmp")) << "a live process's";
    EXPECT_TRUE(fs::exists(data + "A05090012.001"));
}

// A start-up that cannot use its settings file or publish its window property says what is
// wrong in plain words and goes on with the defaults, never hanging on the file.
TEST_F(TenvraApp, AnUnusableSettingsFileOrRuntimeFolderIsNamedAndStartUpGoesOn) {
    const std::string confDir = m_home.path().toStdString() + "/Vantrel7B";
    fs::create_directories(confDir);
    const std::string conf = confDir + "/Tenvra7BU-simulated.conf";
    ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
    const std::string shared = m_home.path().toStdString() + "/shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    m_services.propertyFolder = shared;

    std::unique_ptr<CTenvraApp> app = Start();
    ASSERT_EQ(m_prompt.Asks().size(), 2u);
    const CPromptAsk& settings = m_prompt.Asks()[0];
    EXPECT_EQ(settings.caption, "Tenvra7BU");
    EXPECT_NE(settings.text.find(conf), std::string::npos) << settings.text;
    EXPECT_NE(settings.text.find("not a regular file"), std::string::npos) << settings.text;
    const CPromptAsk& property = m_prompt.Asks()[1];
    EXPECT_EQ(property.caption, "Error : SetProp()");
    EXPECT_EQ(property.text.rfind("No private folder", 0), 0u) << property.text;
    EXPECT_NE(property.text.find("open to other users"), std::string::npos) << property.text;
    EXPECT_TRUE(app->Frame()->isVisible());
    EXPECT_EQ(app->Doc()->Pref().GetDataFolder(), m_docs + "demo/");
}

// Several monitors on one PC: a copy bound to monitor 2 keeps its own section and data folder,
// never asks which monitor to use, and a second copy for monitor 2 is refused.
TEST_F(TenvraApp, ACopyBoundToAMonitorKeepsItsOwnSettingsAndASecondOneIsRefused) {
    m_backend.AddMonitor(1);
    m_backend.AddMonitor(4);
    m_options.simulated = {1, 2, 5};
    m_options.device = 2;
    std::unique_ptr<CTenvraApp> two = Start();
    EXPECT_TRUE(m_prompt.Asks().empty()) << "no Device ID dialog, though three are attached";
    CPreference& pref = two->Doc()->Pref();
    EXPECT_EQ(pref.SectionName(), "TenvraKE_2");
    EXPECT_EQ(pref.GetDataFolder(), m_docs + "demo/NX7B-2/");
    EXPECT_TRUE(fs::is_directory(m_docs + "demo/NX7B-2"));
    ASSERT_TRUE(m_timers.Fire(TIMER_CONNECT));
    QCoreApplication::processEvents();
    EXPECT_TRUE(two->Frame()->windowTitle().contains("->2")) << two->Frame()->windowTitle().toStdString();
    EXPECT_EQ(two->Doc()->m_devIds, std::list<std::int16_t>{1}) << "only its own monitor is listed";
    pref.SetIdNo("M2");
    pref.SaveAnimalSetting();

    m_prompt.ClearAsks();
    CTenvraApp again(m_options, m_services);
    EXPECT_FALSE(again.InitInstance());
    EXPECT_EQ(again.Frame(), nullptr);
    const std::string refusal = "Monitor 2 already has a Tenvra7BU window of its own.\n"
                                "Use that window, or start this copy for another monitor.";
    EXPECT_EQ(again.StartProblem(), refusal);
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    EXPECT_EQ(m_prompt.Asks()[0].text, refusal);

    // Monitor 5 starts beside it from the defaults, its data folder apart.
    m_options.device = 5;
    std::unique_ptr<CTenvraApp> five = Start();
    EXPECT_EQ(five->Doc()->Pref().GetIdNo(), "");
    EXPECT_EQ(five->Doc()->Pref().GetDataFolder(), m_docs + "demo/NX7B-5/");

    // Section 1, the single-monitor lab's, stays untouched; monitor 2's lives on.
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Vantrel7B",
                     "Tenvra7BU-simulated");
    EXPECT_EQ(stored.value("TenvraKE_2/ID_NO").toString(), "M2");
    EXPECT_FALSE(stored.childGroups().contains(QString::fromStdString(SectionName(PREF_SECTION_NO))));
    EXPECT_FALSE(stored.contains("TenvraKE_5/ID_NO"));

    // Once the first copy has ended, monitor 2 can have a copy again.
    five.reset();
    two.reset();
    m_options.device = 2;
    std::unique_ptr<CTenvraApp> later = Start();
    EXPECT_EQ(later->Doc()->Pref().GetIdNo(), "M2");
}

// Copies started without a monitor number share section 1 and its data folder, as they always
// have; a copy bound to monitor 1 keeps its settings there too, so it never runs beside them.
TEST_F(TenvraApp, SectionOneIsSharedByUnboundCopiesButNeverWithACopyForMonitor1) {
    const auto refused = [this](const char* text) {
        m_prompt.ClearAsks();
        testing::internal::CaptureStderr();
        CTenvraApp copy(m_options, m_services);
        EXPECT_FALSE(copy.InitInstance());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(copy.Frame(), nullptr);
        EXPECT_EQ(copy.StartProblem(), text);
        EXPECT_NE(said.find(std::string("tenvra7bu: ") + text + "\n"), std::string::npos) << said;
        ASSERT_EQ(m_prompt.Asks().size(), 1u);
        EXPECT_EQ(m_prompt.Asks()[0].text, text);
    };
    std::unique_ptr<CTenvraApp> unbound = Start();
    std::unique_ptr<CTenvraApp> another = Start();
    EXPECT_EQ(another->Doc()->Pref().SectionName(), "TenvraKE_1");

    m_options.device = 1;
    refused("Monitor 1's settings are in use by a Tenvra7BU window started without a monitor "
            "number.\nUse that window for monitor 1, or close it and start this copy again.");
    unbound.reset();
    refused("Monitor 1's settings are in use by a Tenvra7BU window started without a monitor "
            "number.\nUse that window for monitor 1, or close it and start this copy again.");
    another.reset();
    std::unique_ptr<CTenvraApp> one = Start();
    EXPECT_EQ(one->Doc()->Pref().SectionName(), "TenvraKE_1");

    m_options.device = 0;
    refused("Monitor 1 has a Tenvra7BU window of its own, whose settings a copy started without "
            "a monitor number would share.\nUse that window, or start this copy for another "
            "monitor.");
    one.reset();
    EXPECT_NE(Start()->Frame(), nullptr);

    // A runtime folder where no lock can be made guards nothing, and keeps nothing from
    // starting.
    m_services.lockFolder = m_home.path().toStdString() + "/none";
    unbound = Start();
    m_options.device = 1;
    one = Start();
    EXPECT_NE(one->Frame(), nullptr);
}

} // namespace
