// Several monitors on one PC: copies of the program bound to monitors 2 and 5 run side by
// side in one process (one bus, one settings file, one lock folder, as on a lab PC), each on
// its own timers and prompt, all in virtual time.
#include "frame_fixture.h"

#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QSettings>
#include <array>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

#include "app/tenvra_app.h"
#include "data/data_file.h"
#include "frame/frame_texts.h"
#include "platform/debug_log.h"
#include "settings/open_monitor_dlg.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kWallStart = 1798790400; // 2027-01-01 00:00 UTC

// One bus seen by several copies: each copy's backend passes everything to the bus and
// gets the bus's hot-plug reports as its own.
class CBusTap : public IUsbBackend {
public:
    explicit CBusTap(IUsbBackend& bus) : m_bus(bus) {}
    std::vector<CUsbDeviceInfo> Enumerate() override { return m_bus.Enumerate(); }
    std::unique_ptr<IUsbHandle> Open(const std::string& path, EUsbOpenError* error) override {
        return m_bus.Open(path, error);
    }
    bool SetHotplugCallback(HotplugCallback callback) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_callback = std::move(callback);
        return true;
    }
    void Report(bool arrived, const std::string& path) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_callback) {
            m_callback(arrived, path);
        }
    }

private:
    IUsbBackend& m_bus;
    std::mutex m_mutex;
    HotplugCallback m_callback;
};

struct CCopy {
    explicit CCopy(const std::int64_t& nowMs) : timers(nowMs) {}
    CScriptedPrompt prompt;
    CVirtualTimers timers;
    std::unique_ptr<CTenvraApp> app;
    CMainFrame& Frame() const { return *app->Frame(); }
    CTenvraDoc& Doc() const { return *app->Doc(); }
};

class MonitorsTest : public ::testing::Test {
protected:
    MonitorsTest() : m_wallClock(kWallStart) {
        std::string tmpl = (fs::temp_directory_path() / "tenvra-monitors-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
        }
        m_root = tmpl + "/";
        m_docs = m_root + "Documents/";
        fs::create_directories(m_root + "locks");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_root + "config"));
        CDebugLog::Close();
        CDebugLog::SetChannel("/NX7B-monitors-test-" + std::to_string(getpid()),
                              m_root + "no-listener");
        m_backend = std::make_unique<CSimBackend>(m_simClock);
        for (auto& tap : m_taps) {
            tap = std::make_unique<CBusTap>(*m_backend);
        }
        m_backend->SetHotplugCallback([this](bool arrived, const std::string& path) {
            for (auto& tap : m_taps) {
                tap->Report(arrived, path);
            }
        });
        m_options.simulated = {2, 5, 7};
        // This program's stand-in for the copies the launcher starts.
        m_programPath = m_root + "copy";
        std::ofstream out(m_programPath);
        out << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >args.part\nmv args.part args\n";
        out.close();
        fs::permissions(m_programPath, fs::perms::owner_all);
    }
    ~MonitorsTest() override {
        m_copies.clear();
        m_backend->SetHotplugCallback({});
        for (auto& tap : m_taps) {
            tap.reset();
        }
        m_backend.reset();
        CDebugLog::Close();
        shm_unlink(("/NX7B-monitors-test-" + std::to_string(getpid())).c_str());
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Monitor with device number shown (1..16), carrying that animal number.
    void AddMonitor(int shown, const std::string& animalNo) {
        CSimMonitorConfig config;
        config.deviceNumber = shown - 1;
        config.seed = 11 + static_cast<std::uint64_t>(shown);
        config.clockStart = kWallStart;
        CSimMonitor& monitor = m_backend->AddMonitor(config);
        AnimalInfo info;
        info.animalNo = animalNo;
        monitor.SetAnimalInfo(info);
    }

    // A copy of the program as started with --device shown (0: not bound); null when it
    // refused to start.
    CCopy* StartCopy(int shown) {
        const std::size_t n = m_copies.size();
        auto copy = std::make_unique<CCopy>(m_nowMs);
        CAppOptions options = m_options;
        options.device = shown;
        CAppServices services;
        services.prompt = &copy->prompt;
        services.clock = &m_wallClock;
        services.timers = &copy->timers;
        services.documentsFolder = m_docs;
        services.backend = m_taps.at(n).get();
        services.lockFolder = m_root + "locks";
        services.programPath = m_programPath;
        // Each window publishes its property in a folder of its own: one process here.
        services.propertyFolder = m_root + "property-" + std::to_string(n);
        fs::create_directories(services.propertyFolder);
        fs::permissions(services.propertyFolder, fs::perms::owner_all);
        copy->app = std::make_unique<CTenvraApp>(options, services);
        if (!copy->app->InitInstance()) {
            return nullptr;
        }
        m_copies.push_back(std::move(copy));
        Pump();
        return m_copies.back().get();
    }

    // A copy started as StartCopy does, once connected to a monitor; null otherwise.
    CCopy* StartConnected(int shown) {
        CCopy* copy = StartCopy(shown);
        if (copy == nullptr || !RunUntil([&] { return copy->Frame().IsConnected(); }, 8000)) {
            ADD_FAILURE() << "copy for " << shown << " not connected";
            return nullptr;
        }
        return copy;
    }

    // What the copy's launcher offers (it opens the first, if any).
    QStringList OfferedBy(CCopy& copy, const char* shot) {
        copy.prompt.QueueModal([this, shot](QDialog& dialog) { return Offered(dialog, shot); });
        EXPECT_TRUE(copy.Frame().RunCommand(ID_FILE_OPEN_MONITOR));
        return m_offered;
    }

    void StopCopy(CCopy* copy) {
        for (auto it = m_copies.begin(); it != m_copies.end(); ++it) {
            if (it->get() == copy) {
                m_copies.erase(it);
                return;
            }
        }
    }

    // Every posted message handled and every packet due read, by every copy.
    void Pump() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            bool quiet = m_backend->PendingHotplug() == 0;
            for (const auto& copy : m_copies) {
                quiet = quiet && !FrameReadPending(*m_backend, copy->Frame()) &&
                        !FrameRequestPending(*m_backend, copy->Frame()) &&
                        copy->Frame().WritesOutstanding() == 0;
            }
            if (quiet || std::chrono::steady_clock::now() > limit) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                return;
            }
            std::this_thread::yield();
        }
    }

    void Run(int ms, int stepMs = 20) {
        for (int done = 0; done < ms; done += stepMs) {
            m_simClock.AdvanceMs(stepMs);
            m_nowMs += stepMs;
            if (m_nowMs % 1000 == 0) {
                m_wallClock.Advance(1);
            }
            Pump();
            for (std::size_t c = 0; c < m_copies.size(); ++c) {
                CCopy& copy = *m_copies[c];
                for (UINT id = copy.timers.TakeDue(); id != 0; id = copy.timers.TakeDue()) {
                    copy.Frame().OnTimer(id);
                    Pump();
                }
            }
        }
    }

    bool RunUntil(const std::function<bool()>& condition, int maxMs) {
        for (int done = 0; done < maxMs && !condition(); done += 20) {
            Run(20);
        }
        return condition();
    }

    static std::vector<fs::path> FilesIn(const std::string& folder) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    static std::string Animal(const fs::path& file) {
        CDataFileContent content;
        std::string error;
        EXPECT_TRUE(ReadDataFile(file.string(), content, error)) << error;
        return content.animal;
    }

    // A modal handler for the launcher: notes what it offers and chooses the first.
    int Offered(QDialog& dialog, const char* shot) {
        m_offered.clear();
        auto* list = dialog.findChild<QListWidget*>(QString::number(IDC_OPEN_MONITOR_LIST));
        for (int i = 0; list != nullptr && i < list->count(); ++i) {
            m_offered << list->item(i)->text();
        }
        if (const char* dir = std::getenv("TENVRA_SHOTS")) {
            dialog.adjustSize();
            dialog.grab().save(QDir(dir).filePath(QString(shot) + ".png"));
        }
        if (m_offered.isEmpty()) {
            return IDCANCEL;
        }
        dialog.accept();
        return IDOK;
    }

    // The arguments the program was started with for another monitor (the stand-in
    // program writes them down), waiting a bounded real time for it to run.
    std::vector<std::string> StartedWith() const {
        const std::string done = m_root + "args";
        struct stat st {};
        for (int i = 0; i < 500 && stat(done.c_str(), &st) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(done);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) {
            args.push_back(line);
        }
        return args;
    }

    std::string m_root;
    std::string m_docs;
    std::string m_programPath;
    QStringList m_offered;
    CVirtualSimClock m_simClock;
    CManualClock m_wallClock;
    std::int64_t m_nowMs = 0;
    std::unique_ptr<CSimBackend> m_backend;
    std::array<std::unique_ptr<CBusTap>, 4> m_taps;
    CAppOptions m_options;
    std::vector<std::unique_ptr<CCopy>> m_copies;
};

TEST_F(MonitorsTest, TwoCopiesMeasureSideBySideEachWithItsOwnSettingsAndData) {
    AddMonitor(2, "M02");
    AddMonitor(5, "R05");
    CCopy* two = StartCopy(2);
    CCopy* five = StartCopy(5);
    ASSERT_TRUE(two != nullptr && five != nullptr);
    ASSERT_TRUE(
        RunUntil([&] { return two->Frame().IsConnected() && five->Frame().IsConnected(); }, 8000));
    Run(500);
    EXPECT_TRUE(two->prompt.Asks().size() == 1 && five->prompt.Asks().size() == 1)
        << "each asked for its animal only, never which monitor to use";
    EXPECT_EQ(two->Frame().windowTitle(), "Tenvra7BU (Connected)->2 [simulated]");
    EXPECT_EQ(five->Frame().windowTitle(), "Tenvra7BU (Connected)->5 [simulated]");

    // A setting changed in one copy is not the other's.
    two->Doc().Pref().SetBackColorNo(1);
    two->Doc().Pref().SaveMonitorSetting();
    five->Doc().Pref().SaveMonitorSetting();
    EXPECT_EQ(five->Doc().Pref().GetBackColorNo(), 0);

    // Both measure at the same time.
    two->Frame().RunCommand(ID_DEV_START);
    five->Frame().RunCommand(ID_DEV_START);
    ASSERT_TRUE(RunUntil(
        [&] {
            return two->Frame().Layout() == LAYOUT_RESULT &&
                   five->Frame().Layout() == LAYOUT_RESULT;
        },
        60000));
    Run(500);
    const std::vector<fs::path> twoFiles = FilesIn(m_docs + "demo/NX7B-2");
    const std::vector<fs::path> fiveFiles = FilesIn(m_docs + "demo/NX7B-5");
    ASSERT_EQ(twoFiles.size(), 1u);
    ASSERT_EQ(fiveFiles.size(), 1u);
    EXPECT_EQ(Animal(twoFiles[0]), "M02");
    EXPECT_EQ(Animal(fiveFiles[0]), "R05");
    EXPECT_TRUE(FilesIn(m_docs + "demo").empty()) << "nothing in the shared folder";

    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Vantrel7B",
                     "Tenvra7BU-simulated");
    EXPECT_EQ(stored.value("TenvraKE_2/backColorNo").toInt(), 1);
    EXPECT_EQ(stored.value("TenvraKE_5/backColorNo").toInt(), 0);
    EXPECT_FALSE(stored.childGroups().contains("TenvraKE_1")) << "section 1 is untouched";

    // Monitor 2 unplugged: the copy on 5 goes on measuring.
    m_backend->Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return !two->Frame().HasDevice(); }, 3000));
    EXPECT_TRUE(five->Frame().IsConnected());
    five->Frame().RunCommand(ID_DEV_START); // from the result back to View
    ASSERT_TRUE(RunUntil([&] { return five->Frame().Layout() == LAYOUT_WAVE; }, 5000));
    five->Frame().RunCommand(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return five->Frame().Layout() == LAYOUT_RESULT; }, 60000));
    Run(500);
    EXPECT_EQ(FilesIn(m_docs + "demo/NX7B-5").size(), 2u);
    EXPECT_EQ(FilesIn(m_docs + "demo/NX7B-2").size(), 1u);
    EXPECT_EQ(two->Frame().windowTitle(), "Tenvra7BU (Not Connected)->2 [simulated]");

    // Plugged in again, monitor 2 comes back to its own copy.
    m_backend->Replug(0);
    EXPECT_TRUE(RunUntil([&] { return two->Frame().IsConnected(); }, 8000));
}

TEST_F(MonitorsTest, ACopyWaitsForItsMonitorWhileAnotherHoldsItAndTheLauncherOffersFreeOnes) {
    AddMonitor(2, "M02");
    AddMonitor(5, "R05");
    CCopy* five = StartConnected(5);
    ASSERT_NE(five, nullptr);

    // An unbound copy takes the one monitor no copy holds, without asking.
    CCopy* any = StartConnected(0);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->Frame().CurrentDeviceId(), 1);
    EXPECT_TRUE(any->Frame().windowTitle().contains("->2"));

    // A copy for monitor 2 starts, says the monitor is in use and waits quietly.
    CCopy* two = StartCopy(2);
    ASSERT_NE(two, nullptr);
    Run(3000);
    EXPECT_FALSE(two->Frame().HasDevice());
    EXPECT_EQ(two->Frame().PaneText(PANE_ERROR).toStdString(), "Monitor 2 in use");
    EXPECT_EQ(two->Frame().PaneText(PANE_MESSAGE).toStdString(),
              "Monitor 2 is in use by another copy of Tenvra7BU; waiting until it is free.");
    EXPECT_TRUE(two->prompt.Asks().empty()) << "no box, no Device ID dialog";
    if (const char* dir = std::getenv("TENVRA_SHOTS")) {
        two->Frame().resize(1000, 620);
        Pump();
        two->Frame().grab().save(QDir(dir).filePath("frame-monitor-in-use.png"));
    }
    // A second copy for monitor 2 is refused at once.
    EXPECT_EQ(StartCopy(2), nullptr);

    // The unbound copy ends: monitor 2 goes to its own copy and the pane is cleared.
    StopCopy(any);
    ASSERT_TRUE(RunUntil([&] { return two->Frame().IsConnected(); }, 8000));
    EXPECT_EQ(two->Frame().PaneText(PANE_ERROR).toStdString(), kNoValue);
    EXPECT_EQ(two->Frame().PaneText(PANE_MESSAGE).toStdString(), kIdleMessage);

    // The launcher lists the attached monitors that no copy holds: 7, not 2 or 5, and
    // starts this program for the one chosen, with the same choice of monitors.
    AddMonitor(7, "X07");
    Run(500);
    EXPECT_EQ(OfferedBy(*five, "open-another-monitor"), QStringList{"Monitor 7"});
    EXPECT_EQ(StartedWith(), (std::vector<std::string>{"--device", "7", "--simulate=2,5,7"}));

    // Once an unbound copy has taken 7, there is nothing left to offer.
    CCopy* seven = StartConnected(0);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->Frame().CurrentDeviceId(), 6);
    EXPECT_EQ(OfferedBy(*five, "open-another-none"), QStringList{});
}

// A copy started without a monitor number keeps section 1's settings whatever monitor it
// uses, so neither its launcher nor another copy's offers monitor 1 while it runs.
TEST_F(MonitorsTest, MonitorOneIsNotOfferedWhileACopyWithoutANumberRuns) {
    m_options.simulated = {1, 3, 5};
    AddMonitor(3, "C03");
    AddMonitor(5, "R05");
    CCopy* five = StartConnected(5);
    CCopy* any = StartConnected(0);
    ASSERT_TRUE(five != nullptr && any != nullptr);
    EXPECT_EQ(any->Frame().CurrentDeviceId(), 2);
    AddMonitor(1, "A01");
    Run(500);

    EXPECT_EQ(OfferedBy(*any, "open-another-no-1"), QStringList{}) << "its own launcher";
    EXPECT_EQ(OfferedBy(*five, "open-another-no-1"), QStringList{}) << "another copy's";
    EXPECT_EQ(StartCopy(1), nullptr) << "refused: its settings are the unbound copy's";

    StopCopy(any);
    EXPECT_EQ(OfferedBy(*five, "open-another-1"), (QStringList{"Monitor 1", "Monitor 3"}));
    EXPECT_EQ(StartedWith(), (std::vector<std::string>{"--device", "1", "--simulate=1,3,5"}));
}

} // namespace
