/*
 * Drives a CUsbDevice against a simulated monitor and checks requests by their return value, the
 * last log line and what the monitor itself recorded. The fixture adds one monitor and opens the
 * link, so a test body starts with a working connection. Where a request has to be caught halfway,
 * the test calls HoldControl before starting the request's thread, waits in WaitHeldControls until
 * the transfer is held, and then acts. Results written by such a thread are judged after its join.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "device/usb_device.h"
#include "link_sim.h"
#include "platform/events.h"

namespace {

// m_dev is built from m_backend of the base class. Members are destroyed before their base, so the
// device object goes away while the backend still exists.
class UsbCommands : public SimLink {
protected:
    void SetUp() override {
        m_mon = &Add(2);
        // 0x102 is 0x100 plus the number given to Add. A fatal failure in SetUp keeps the test
        // body from running, so the tests need not check the link again.
        ASSERT_TRUE(m_dev.openDevice(0x102));
    }
    // The packets the monitor has put on the IN pipe by now.
    std::vector<int> InTypes() {
        // Reading drains the pipe, so a second call returns only what came in between. The loop
        // ends at the first result other than USB_READ_DATA, be it an empty pipe or an error.
        std::vector<int> types;
        std::uint8_t b[PACKET_SIZE];
        std::size_t n = 0;
        while (m_dev.readPacket(b, sizeof b, &n) == USB_READ_DATA) {
            types.push_back(PacketType(b, n));
        }
        return types;
    }

    CSimMonitor* m_mon = nullptr;
    CUsbDevice m_dev{m_backend};
};

// The six CR_ codes are logged by name and the others in decimal. The 77 row shows that a code
// outside the named constants is still sent, not filtered.
TEST_F(UsbCommands, SendCmdLogsModeCommandsByNameAndOthersByNumber) {
    struct Case {
        int code;
        const char* log;
    } cases[] = {
        {CR_VIEW, "Pc->sendCMD: CR_VIEW"},
        {CR_RESTARTVIEW, "Pc->sendCMD: CR_RESTARTVIEW"},
        {CR_MENU_USB, "Pc->sendCMD: CR_MENU_USB"},
        {CR_TIME_USB, "Pc->sendCMD: CR_TIME_USB"},
        {CR_WAIT_USB, "Pc->sendCMD: CR_WAIT_USB"},
        {CR_IDLE, "Pc->sendCMD: CR_IDLE"},
        {CMD_KEY_UP, "Pc->sendCMD: 1"},
        {CMD_LINK, "Pc->sendCMD: 254"},
        {77, "Pc->sendCMD: 77"},
    };
    std::vector<int> sent;
    for (const Case& c : cases) {
        EXPECT_TRUE(m_dev.sendCMD(c.code));
        CDebugLogRecord r = m_log.Last();
        EXPECT_EQ(r.text, c.log);
        EXPECT_EQ(r.kind, 'N');
        EXPECT_EQ(r.area, 'P');
        // The codes are collected in sending order, to be compared with the monitor's own list at
        // the end.
        sent.push_back(c.code);
    }
    // The wrappers send their codes.
    EXPECT_TRUE(m_dev.keyDown());
    EXPECT_TRUE(m_dev.sendLink());
    EXPECT_TRUE(m_dev.sendView());
    EXPECT_TRUE(m_dev.sendRestartView());
    EXPECT_TRUE(m_dev.keyUp());
    EXPECT_TRUE(m_dev.keyStart());
    // Only the last wrapper's log line is checked here; the codes of the others are proved by the
    // command list below.
    EXPECT_EQ(m_log.LastText(), "Pc->sendCMD: 4");
    sent.insert(sent.end(),
                {CMD_KEY_DOWN, CMD_LINK, CR_VIEW, CR_RESTARTVIEW, CMD_KEY_UP, CMD_KEY_START});
    // Comparing whole lists also fixes order and count: nine codes from the table and six from the
    // wrappers, so a lost or doubled command fails here.
    EXPECT_EQ(m_mon->Commands(), sent);
    // The last command was the key start, so the monitor must have acted on it and not merely
    // recorded it.
    EXPECT_EQ(m_dev.getState(), DEV_STATE_PRESS);
}

TEST_F(UsbCommands, NotReadyStopsCheckedRequestsSilently) {
    // The 0 is the monitor's position in the backend, not its number, which is 2.
    m_backend.SetNotReady(0, true);
    const DeviceMenu onMonitor = m_mon->Menu();
    MenuSettings menu;
    // This differs from the monitor's value whatever that is, for example 24 gives 27 % 26 = 1. A
    // setMenu that got through would therefore show in the press check below.
    menu.words[MENU_PRESS] = static_cast<std::int16_t>((onMonitor.press + 3) % 26);
    const MenuSettings asked = menu;
    const std::uint8_t clock[DEVICE_CLOCK_SIZE] = {24, 6, 15, 7, 9, 30, 45, 0};
    std::int64_t before = m_mon->ClockSeconds();
    // Unchanged is judged from this mark, so it has to come after the setup and before the first
    // refused request.
    m_log.Mark();
    EXPECT_FALSE(m_dev.sendCMD(CR_VIEW));
    EXPECT_FALSE(m_dev.setMenu(menu));
    // getState has no separate failure result: 0 is what it returns when the request is not made.
    EXPECT_EQ(m_dev.getState(), 0);
    EXPECT_FALSE(m_dev.getMenu(menu));
    m_dev.setTime(clock);
    m_dev.getDeviceVer();
    EXPECT_TRUE(m_log.Unchanged());
    EXPECT_TRUE(m_mon->Commands().empty());
    EXPECT_EQ(m_mon->VersionRequests(), 0);
    EXPECT_EQ(m_mon->ClockSeconds(), before);
    EXPECT_EQ(m_mon->Menu().press, onMonitor.press);
    // The refused getMenu must leave the caller's settings as they were, not cleared or half
    // filled.
    EXPECT_EQ(std::memcmp(&menu, &asked, sizeof menu), 0);

    // Requests without the check still reach the monitor.
    EXPECT_TRUE(m_dev.getAnimalInfo());
    EXPECT_EQ(m_log.LastText(), "Pc->getAnimalInfo");
    std::uint8_t status[DEVICE_STATUS_SIZE] = {};
    EXPECT_TRUE(m_dev.getStatus(status));
    // One packet only: the refused getDeviceVer has left no version packet in the pipe.
    EXPECT_EQ(InTypes(), std::vector<int>{PKT_ANIMAL});
}

TEST_F(UsbCommands, SettingsClockAndHeaterRoundTrip) {
    MenuSettings menu;
    menu.words[MENU_PRESS] = 15;
    menu.words[MENU_SENSE] = 4;
    menu.words[MENU_SOUND] = 1;
    menu.words[MENU_TIME] = 1;
    menu.words[MENU_SPARE] = 9;
    EXPECT_TRUE(m_dev.setMenu(menu));
    DeviceMenu onMonitor = m_mon->Menu();
    EXPECT_EQ(onMonitor.press, 15);
    EXPECT_EQ(onMonitor.sense, 4);
    // Sound and time are two words on this side but share one byte on the monitor. With both at 1
    // it reads 0x30, bits 4 and 5 set; the spare word is stored unchanged.
    EXPECT_EQ(onMonitor.switches, 0x30);
    EXPECT_EQ(onMonitor.kept, 9);
    MenuSettings back;
    EXPECT_TRUE(m_dev.getMenu(back));
    EXPECT_EQ(m_log.LastText(), "Pc->getMenu");
    // Reading back has to undo that packing, so all the words must equal those sent.
    EXPECT_EQ(std::memcmp(&back, &menu, sizeof menu), 0);

    DeviceClock set;
    set.year = 2024;
    set.month = 6;
    set.day = 15;
    set.hour = 9;
    set.minute = 30;
    set.second = 45;
    // The day of the week is sent with the date, but it is not compared after reading back.
    set.dayOfWeek = 6;
    std::uint8_t bytes[DEVICE_CLOCK_SIZE];
    EncodeClockSet(set, bytes);
    m_dev.setTime(bytes);
    DeviceClock got;
    ASSERT_TRUE(m_dev.getTime(got));
    EXPECT_EQ(got.year, 2024);
    EXPECT_EQ(got.month, 6);
    EXPECT_EQ(got.day, 15);
    EXPECT_EQ(got.hour, 9);
    EXPECT_EQ(got.minute, 30);
    EXPECT_EQ(got.second, 45);

    struct Case {
        bool setOn;
        std::int16_t tenths;
        std::uint8_t enabledByte;
    } heater[] = {{true, 355, 1}, {false, HEATER_OFF, 0}, {true, 300, 1}};
    // The last row switches the heater on again after the off row, so a state stuck at off would
    // be noticed.
    for (const Case& c : heater) {
        EXPECT_TRUE(m_dev.setHeater(c.setOn, c.tenths));
        std::uint8_t record[DEVICE_STATUS_SIZE] = {};
        ASSERT_TRUE(m_dev.getStatus(record));
        EXPECT_EQ(record[0], c.enabledByte);
        // The set point is stored low byte first: 355 is 0x0163, so record[1] is 0x63 and
        // record[2] is 0x01. The cast to 16 bits restores the sign of a negative value.
        EXPECT_EQ(static_cast<std::int16_t>(record[1] | (record[2] << 8)), c.tenths);
        EXPECT_EQ(record[3], 1); // heater present
    }
    // A set point the warmer cannot take is refused.
    EXPECT_FALSE(m_dev.setHeater(true, 500));
    EXPECT_EQ(m_dev.getState(), DEV_STATE_VIEW);
}

TEST_F(UsbCommands, RequestsAnsweredOnTheInPipeAndOutPipePackets) {
    m_dev.getDeviceVer();
    EXPECT_EQ(m_log.LastText(), "Pc->getDeviceVer");
    EXPECT_TRUE(m_dev.getAnimalInfo());
    EXPECT_EQ(m_mon->VersionRequests(), 1);
    // The calls only place the request; the answers arrive later as packets on the IN pipe, in the
    // order of the requests.
    EXPECT_EQ(InTypes(), (std::vector<int>{PKT_DEV_VER, PKT_ANIMAL}));

    m_dev.sendPcVer("Tenvra7BU1.0.2.0");
    // The \b is a backspace character that belongs to the log text.
    EXPECT_EQ(m_log.LastText(), "Pc->sendPcVer:\bTenvra7BU1.0.2.0");
    EXPECT_EQ(m_mon->PcVersion(), "Tenvra7BU1.0.2.0");
    // A version of 63 characters or more fills the packet, which then has no terminator.
    m_dev.sendPcVer(std::string(70, 'v'));
    // Of the 70 characters 63 go out, and the log shows the shortened text, not the one passed in.
    EXPECT_EQ(m_log.LastText(), "Pc->sendPcVer:\b" + std::string(63, 'v'));
    EXPECT_EQ(m_mon->PcVersion(), std::string(63, 'v'));

    AnimalInfo info;
    info.animalNo = "A17";
    info.comment = "left tail";
    std::uint8_t packet[PACKET_SIZE] = {PKT_ANIMAL};
    // The packet layout depends on the monitor's version, so the version is taken from the monitor
    // that will decode the packet. sendAnimalInfo gets the packet ready made, with its type in the
    // first byte.
    EncodeAnimalPacket(info, IsLongAnimalLayout(m_mon->Version()), packet);
    EXPECT_TRUE(m_dev.sendAnimalInfo(packet));
    EXPECT_EQ(m_log.LastText(), "Pc->sendAnimalInfo");
    EXPECT_EQ(m_mon->GetAnimalInfo().animalNo, "A17");
    EXPECT_EQ(m_mon->GetAnimalInfo().comment, "left tail");
}

TEST_F(UsbCommands, RequestsThatFailUnderWayLeaveTheRecordsAsTheyWere) {
    // Each request passes its check, then the cable is pulled while the transfer is held.
    // The log line the request wrote is handed back.
    auto failUnderWay = [&](const std::function<void()>& request) {
        // The hold must be in place before the thread starts, or the request could finish before
        // the cable is pulled.
        m_mon->HoldControl(1);
        std::thread caller(request);
        EXPECT_TRUE(m_mon->WaitHeldControls(1, 10000));
        m_backend.Unplug(0);
        caller.join();
        // The text is fetched before the close and reopen below, since closing writes a log line
        // of its own.
        std::string logged = m_log.LastText();
        m_backend.Replug(0);
        m_dev.closeDevice();
        // A reopened link gives the next request a working start. This is an EXPECT because ASSERT
        // macros cannot be used in a function that returns a value.
        EXPECT_TRUE(m_dev.openDevice(0x102));
        return logged;
    };
    MenuSettings menu;
    for (int i = 0; i < MENU_WORDS; ++i) {
        // Each word gets a value of its own (100, 101 and so on), so a single overwritten or
        // swapped word is seen.
        menu.words[i] = static_cast<std::int16_t>(100 + i);
    }
    const MenuSettings before = menu;
    bool ok = true;
    EXPECT_EQ(failUnderWay([&] { ok = m_dev.getMenu(menu); }), "Pc->getMenu");
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::memcmp(&menu, &before, sizeof menu), 0);

    // -5 is a start value that the expected 0 cannot be confused with, so the check proves that
    // getState returned.
    int state = -5;
    failUnderWay([&] { state = m_dev.getState(); });
    EXPECT_EQ(state, 0);

    std::uint8_t status[DEVICE_STATUS_SIZE] = {9, 9, 9, 9, 9, 9, 9};
    failUnderWay([&] { ok = m_dev.getStatus(status); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::vector<std::uint8_t>(status, status + 7), std::vector<std::uint8_t>(7, 9));

    DeviceClock clock;
    clock.year = 1999;
    failUnderWay([&] { ok = m_dev.getTime(clock); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(clock.year, 1999);

    // A failed command is logged all the same.
    EXPECT_EQ(failUnderWay([&] { ok = m_dev.sendView(); }), "Pc->sendCMD: CR_VIEW");
    EXPECT_FALSE(ok);
}

TEST_F(UsbCommands, AHangingPollIsCancelledForACommandOfTheWindow) {
    // The window's request does not wait behind a poll the monitor holds: the poll fails
    // (its thread tries again) and the command goes to the monitor under the lock.
    m_mon->HoldControl(1);
    std::atomic<bool> polled{true};
    std::thread poller([&] {
        std::uint8_t status[DEVICE_STATUS_SIZE] = {};
        polled = m_dev.getStatus(status);
    });
    ASSERT_TRUE(m_mon->WaitHeldControls(1, 10000));
    EXPECT_TRUE(m_dev.sendCMD(CMD_KEY_START));
    // The count is taken before ReleaseControl: 0 here means that the command cancelled the poll,
    // not that the release let it go. The release then keeps the join from hanging if the poll was
    // still held.
    const int heldAfter = m_mon->HeldControls();
    m_mon->ReleaseControl();
    poller.join();
    EXPECT_EQ(heldAfter, 0);
    EXPECT_FALSE(polled.load());
    EXPECT_EQ(m_mon->Commands(), std::vector<int>{CMD_KEY_START});
}

TEST_F(UsbCommands, APollWaitsForTheLockByTheLockWaitOnlyAndCancelsNothing) {
    // A request of the window that hangs is never cancelled by the poll behind it.
    m_mon->HoldControl(1);
    std::atomic<bool> sent{true};
    std::thread window([&] { sent = m_dev.sendCMD(CMD_KEY_START); });
    ASSERT_TRUE(m_mon->WaitHeldControls(1, 10000));
    // Timing starts once the command is held, so the lock is already taken for the whole measured
    // span.
    auto t0 = std::chrono::steady_clock::now();
    std::uint8_t status[DEVICE_STATUS_SIZE] = {};
    EXPECT_TRUE(m_dev.getStatus(status));
    auto waited = std::chrono::steady_clock::now() - t0;
    // It waited for the lock, then went ahead while the command still hangs.
    EXPECT_GE(waited, std::chrono::milliseconds(USB_CMD_LOCK_WAIT_MS - 100));
    EXPECT_EQ(m_mon->HeldControls(), 1);
    m_mon->ReleaseControl();
    window.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(m_mon->Commands(), std::vector<int>{CMD_KEY_START});
}

TEST_F(UsbCommands, TheLinkCommandOfACloseGivesUpOnAMonitorThatDoesNotAnswer) {
    // A monitor that answers gets CMD_LINK as from sendCMD.
    EXPECT_TRUE(m_dev.sendLinkBeforeClose());
    EXPECT_EQ(m_log.LastText(), "Pc->sendCMD: 254");
    EXPECT_EQ(m_mon->Commands(), std::vector<int>{CMD_LINK});
    // One that hangs in a poll (the lock is busy) or in the command itself: the call returns
    // while the hold is still in place.
    struct Case {
        const char* name;
        bool pollHangs;
        const char* log;
        int heldAfter; // the poll is still held; the command's transfer was cancelled
    } cases[] = {
        {"poll", true, "Pc->sendCMD: 254 not sent, a request under way holds the command lock", 1},
        {"command", false, "Pc->sendCMD: 254 cancelled, the monitor did not answer", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_mon->HoldControl(1);
        std::thread poller;
        if (c.pollHangs) {
            poller = std::thread([&] {
                std::uint8_t status[DEVICE_STATUS_SIZE] = {};
                m_dev.getStatus(status);
            });
            // The poll must be holding the lock before the close command is tried, otherwise this
            // row would test the other case.
            ASSERT_TRUE(m_mon->WaitHeldControls(1, 30000));
        }
        bool ok = true;
        std::string log;
        int heldAfter = -1;
        EXPECT_TRUE(EndsWhileHeld(
            *m_mon,
            [&] {
                ok = m_dev.sendLinkBeforeClose();
                // The line is taken right after the call, before the poller or the release can add
                // another.
                log = m_log.LastText();
            },
            heldAfter));
        if (poller.joinable()) {
            // The join relies on the hold being over once EndsWhileHeld has returned, since in the
            // poll row the transfer was still held when the call ended.
            poller.join();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(heldAfter, c.heldAfter);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(m_mon->Commands(), std::vector<int>{CMD_LINK}); // none arrived
    }
}

TEST_F(UsbCommands, AClockRecordWithoutADateIsToldFromAFailedRead) {
    DeviceClock clock;
    clock.year = 2031; // untouched unless a valid reading comes
    // The flag starts at the opposite of the expected value here and in the loop, so getTime must
    // set it both ways: false for a failed transfer, true for a record that is no date.
    bool invalid = true;
    m_mon->FailClockReads(1);
    EXPECT_FALSE(m_dev.getTime(clock, &invalid));
    EXPECT_FALSE(invalid);
    // The bytes are BCD, with the minute in byte 1, the day in byte 4 and the month in byte 5:
    // 0x31 and 0x02 read as 31 February. 0x0A fails because its low digit is above 9.
    const std::uint8_t records[][DEVICE_CLOCK_SIZE] = {
        {},                                            // all zeros: month 0, day 0
        {0x00, 0x00, 0x00, 0x01, 0x31, 0x02, 0x26, 0}, // 31 February
        {0x00, 0x60, 0x00, 0x01, 0x01, 0x01, 0x26, 0}, // minute 60
        {0x0A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x26, 0}, // no BCD digit
    };
    for (const auto& record : records) {
        m_mon->AnswerClockWith(record, 1);
        invalid = false;
        EXPECT_FALSE(m_dev.getTime(clock, &invalid));
        EXPECT_TRUE(invalid);
        EXPECT_EQ(clock.year, 2031);
    }
    // Each prepared answer served one read, so this one gets the monitor's real clock and may
    // overwrite the year.
    EXPECT_TRUE(m_dev.getTime(clock, &invalid));
    EXPECT_FALSE(invalid);
    EXPECT_NE(clock.year, 2031);
}

// The monitor stays plugged in and able to answer, so its unchanged records show that the closed
// link held the requests back.
TEST_F(UsbCommands, AfterCloseNothingReachesTheMonitor) {
    const std::string animalBefore = m_mon->GetAnimalInfo().animalNo;
    m_dev.closeDevice();
    DeviceClock clock;
    std::uint8_t status[DEVICE_STATUS_SIZE] = {};
    std::uint8_t animal[PACKET_SIZE] = {PKT_ANIMAL};
    EXPECT_FALSE(m_dev.getTime(clock));
    EXPECT_FALSE(m_dev.getAnimalInfo());
    EXPECT_FALSE(m_dev.setHeater(true, 300));
    EXPECT_FALSE(m_dev.getStatus(status));
    EXPECT_FALSE(m_dev.sendAnimalInfo(animal));
    EXPECT_FALSE(m_dev.sendCMD(CR_VIEW));
    EXPECT_EQ(m_dev.getState(), 0);
    EXPECT_TRUE(m_mon->Commands().empty());
    EXPECT_EQ(m_mon->GetAnimalInfo().animalNo, animalBefore);
}

// Here the cable is out before the requests start, unlike the test that pulls it during a
// transfer; the caller's buffers must stay untouched all the same.
TEST_F(UsbCommands, AnUnpluggedMonitorFailsEveryRequest) {
    m_backend.Unplug(0);
    MenuSettings menu;
    menu.words[MENU_SENSE] = 3;
    EXPECT_FALSE(m_dev.sendCMD(CMD_KEY_START));
    EXPECT_EQ(m_dev.getState(), 0);
    EXPECT_FALSE(m_dev.getMenu(menu));
    EXPECT_EQ(menu.words[MENU_SENSE], 3);
    std::uint8_t status[DEVICE_STATUS_SIZE] = {7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(m_dev.getStatus(status));
    EXPECT_EQ(status[0], 7);
    EXPECT_FALSE(m_dev.getAnimalInfo());
}

} // namespace
