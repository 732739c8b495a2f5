// Live streaming in View: pacing by samples owed, ring positions, SENSE, pulse rate, and a
// resting pulse signal that looks like one.
#include <algorithm>

#include "sim_fixture.h"

class SimStream : public SimFixture {};

TEST_F(SimStream, ViewStreamsTenPairsEveryFortyMillisecondsThroughTheRing) {
    Drain();
    ASSERT_EQ(State(), DEV_STATE_VIEW);
    auto live = LiveOnly(Run(20000));
    // 250 samples a second: 20 s owe 5000 samples, 500 packets of 10 pairs.
    ASSERT_EQ(live.size(), 500u);
    int expected = live.front().position;
    for (const auto& p : live) {
        EXPECT_EQ(p.pairs, SIM_PAIRS_PER_PACKET);
        EXPECT_FALSE(p.start);
        EXPECT_EQ(p.position, expected);
        EXPECT_EQ(p.sense, 4);
        expected = (expected + SIM_PAIRS_PER_PACKET) % RING_SIZE;
    }
    // The ring wrapped: position 0 came round again.
    EXPECT_GE(std::count_if(live.begin(), live.end(),
                            [](const LivePacket& p) { return p.position == 0; }),
              1);
}

TEST_F(SimStream, NoBurstAfterALongSilenceAndNoDriftInSmallSteps) {
    Drain();
    // Owed samples are counted from the start, so uneven steps give the same total.
    auto a = LiveOnly(Run(1000, 7));
    auto b = LiveOnly(Run(1000, 1000));
    EXPECT_EQ(a.size() + b.size(), 50u);
}

TEST_F(SimStream, RestingSignalHasPulsesAtTheAnimalsRateAndAnEmptyCuff) {
    Run(2000);
    auto live = LiveOnly(Run(4000));
    ASSERT_FALSE(live.empty());
    int lo = 4096, hi = -4096, maxPress = 0;
    for (const auto& p : live) {
        EXPECT_GE(p.heartRate, 500); // mouse by default
        EXPECT_LE(p.heartRate, 700);
        for (int i = 0; i < p.pairs; ++i) {
            lo = std::min<int>(lo, p.osc[i]);
            hi = std::max<int>(hi, p.osc[i]);
            maxPress = std::max<int>(maxPress, p.press[i]);
        }
    }
    EXPECT_GT(hi - lo, 150); // visible pulses
    EXPECT_LT(hi, 1500);
    EXPECT_LT(maxPress, 6); // a few counts of noise around an empty cuff
}

TEST_F(SimStream, ArrowKeysStepSenseAndRestartViewBeginsTheSweepAtZero) {
    Run(1000);
    ASSERT_TRUE(Command(CMD_KEY_UP));
    ASSERT_TRUE(Command(CMD_KEY_UP));
    ASSERT_TRUE(Command(CMD_KEY_DOWN));
    auto live = LiveOnly(Run(200));
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back().sense, 5);
    for (int i = 0; i < 10; ++i) {
        Command(CMD_KEY_UP);
    }
    EXPECT_EQ(m_monitor->Menu().sense, 7);

    Run(3000);
    ASSERT_TRUE(Command(CR_RESTARTVIEW));
    live = LiveOnly(Run(100));
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.front().position, 0);
    EXPECT_FALSE(live.front().start);

    // Outside View there is no sweep to restart: the monitor's own state stays.
    m_monitor->EnterState(DEV_STATE_MENU);
    ASSERT_TRUE(Command(CR_RESTARTVIEW));
    EXPECT_EQ(State(), DEV_STATE_MENU);
}

TEST_F(SimStream, ATypeSetFromThePcChangesTheAnimalOnTheCuffAtOnce) {
    std::uint8_t record[DEVICE_MENU_SIZE];
    ASSERT_TRUE(GetMenuBytes(record));
    DeviceMenu menu = DecodeDeviceMenu(record);
    menu.type = 1; // rat
    EncodeDeviceMenu(menu, record);
    ASSERT_TRUE(SetMenuBytes(record));
    Run(3000);
    auto live = LiveOnly(Run(1000));
    ASSERT_FALSE(live.empty());
    EXPECT_GE(live.back().heartRate, 300);
    EXPECT_LE(live.back().heartRate, 400);
}
