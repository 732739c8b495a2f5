// A whole measurement from START to the three result packets, decoded with the wire
// formats, for each animal type; cancelling it; the monitor's own states.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "sim_fixture.h"

namespace {

struct CMeasured {
    std::vector<LivePacket> recording; // live packets from the start mark on
    bool haveResult = false;
    ResultBlock result;
    int resultParts = 0;
};

CMeasured Collect(const std::vector<CSimPacket>& packets) {
    CMeasured m;
    std::uint8_t block[RESULT_BLOCK_SIZE] = {};
    bool recording = false;
    for (const auto& p : packets) {
        if (p.Type() == PKT_LIVE) {
            LivePacket lp;
            DecodeLivePacket(p.bytes.data(), p.bytes.size(), lp);
            recording = recording || lp.start;
            if (recording && !m.haveResult) {
                m.recording.push_back(lp);
            }
        }
        int placed = PlaceResultPart(p.bytes.data(), p.bytes.size(), block);
        if (placed != RESULT_PART_NONE) {
            ++m.resultParts;
        }
        if (placed == RESULT_PART_COMPLETE) {
            DecodeResultBlock(block, m.result);
            m.haveResult = true;
        }
    }
    return m;
}

double Mmhg(int counts) {
    return counts / 2.0;
}

} // namespace

class SimMeasure : public SimFixture {};

TEST_F(SimMeasure, StartInViewPressesRecordsAndEndsInResultWithAConsistentBlock) {
    Run(2000);
    ASSERT_TRUE(Command(CMD_KEY_START));
    EXPECT_EQ(State(), DEV_STATE_PRESS);
    auto packets = RunUntilState(DEV_STATE_RECORD, 10000);
    ASSERT_EQ(State(), DEV_STATE_RECORD);
    auto more = RunUntilState(DEV_STATE_RESULT, 20000);
    packets.insert(packets.end(), more.begin(), more.end());
    ASSERT_EQ(State(), DEV_STATE_RESULT);
    more = Run(5000); // stays in Result and sends nothing more
    EXPECT_TRUE(more.empty());
    ASSERT_TRUE(Command(CR_RESTARTVIEW)); // not a way out of Result
    EXPECT_EQ(State(), DEV_STATE_RESULT);

    CMeasured m = Collect(packets);
    ASSERT_TRUE(m.haveResult);
    EXPECT_EQ(m.resultParts, 3);
    ASSERT_FALSE(m.recording.empty());
    // The recording: the first packet is the start mark, then positions run on from 0 and
    // the whole of it fits the ring; the cuff starts at the PRESS limit (200 mmHg).
    EXPECT_EQ(m.recording.front().positionWord, LIVE_START_WORD);
    int samples = 0;
    for (const auto& p : m.recording) {
        if (!p.start) {
            EXPECT_EQ(p.position, samples);
        }
        samples += p.pairs;
    }
    EXPECT_LE(samples, RING_SIZE);
    EXPECT_GT(samples, 1500);
    EXPECT_NEAR(Mmhg(m.recording.front().press[0]), 200.0, 3.0);

    const ResultBlock& r = m.result;
    CSimRecording rec;
    ASSERT_TRUE(m_monitor->LastRecording(rec));
    const CSimAnimalParams& truth = rec.truth; // this measurement's true pressures
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.store, 1);
    EXPECT_EQ(r.number, 0);
    EXPECT_NEAR(Mmhg(r.sbp), truth.sbp, 8.0);
    EXPECT_NEAR(Mmhg(r.dbp), truth.dbp, 8.0);
    EXPECT_NEAR(Mmhg(r.mbp), truth.Mbp(), 8.0);
    EXPECT_NEAR(truth.sbp, SimAnimalDefaults(ESimAnimal::Mouse).sbp, 10.0);
    EXPECT_GT(r.sbp, r.mbp);
    EXPECT_GT(r.mbp, r.dbp);
    EXPECT_NEAR(r.rate, truth.heartRate, 30);
    // Markers at the SBP and DBP points of the recording: SBP comes first (the cuff deflates)
    // and the cuff pressure there is the reported pressure.
    ASSERT_GT(r.mark1, 0);
    ASSERT_GT(r.mark2, r.mark1);
    ASSERT_LT(r.mark2, samples);
    ASSERT_EQ(static_cast<int>(rec.press.size()), samples);
    EXPECT_NEAR(rec.press[r.mark1], r.sbp, 8);
    EXPECT_NEAR(rec.press[r.mark2], r.dbp, 8);
    // Pulse marks: increasing sample indexes inside the recording, at most 50, 0-terminated.
    int marks = 0;
    for (int i = 0; i < RESULT_PULSE_MARKS && r.pulseMarks[i] != 0; ++i, ++marks) {
        EXPECT_LT(r.pulseMarks[i], samples);
        if (i > 0) {
            EXPECT_GT(r.pulseMarks[i], r.pulseMarks[i - 1]);
        }
    }
    EXPECT_GE(marks, 20);
    // The stamp is the monitor's clock: it started at 1970-01-01 00:00:00 in this fixture.
    EXPECT_EQ(r.stamp.size(), 12u);
    EXPECT_EQ(r.stamp.substr(0, 8), "70010100");

    // START leaves Result; the next measurement carries the next number.
    ASSERT_TRUE(Command(CMD_KEY_START));
    EXPECT_EQ(State(), DEV_STATE_VIEW);
    ASSERT_TRUE(Command(CMD_KEY_START));
    packets = RunUntilState(DEV_STATE_RESULT, 30000);
    m = Collect(packets);
    ASSERT_TRUE(m.haveResult);
    EXPECT_EQ(m.result.number, 1);
    ASSERT_TRUE(Command(CR_VIEW));
    EXPECT_EQ(State(), DEV_STATE_VIEW);
}

struct AnimalCase {
    ESimAnimal animal;
    int type;
    double rateLo, rateHi, sbpLo, sbpHi;
    const char* name;
};

class SimAnimals : public SimFixture, public ::testing::WithParamInterface<AnimalCase> {};

TEST_P(SimAnimals, EachTypeMeasuresInItsPublishedRanges) {
    const AnimalCase& c = GetParam();
    DeviceMenu menu = m_monitor->Menu();
    menu.type = static_cast<std::uint8_t>(c.type);
    menu.press = 15; // 250 mmHg, above every animal's pressure
    m_monitor->SetMenu(menu);
    for (int n = 0; n < 3; ++n) {
        Run(1000);
        ASSERT_TRUE(Command(CMD_KEY_START));
        CMeasured m = Collect(RunUntilState(DEV_STATE_RESULT, 40000));
        ASSERT_TRUE(m.haveResult);
        int samples = 0;
        for (const auto& p : m.recording) {
            samples += p.pairs;
        }
        EXPECT_LE(samples, RING_SIZE);
        EXPECT_EQ(m.result.error, 0);
        EXPECT_GE(m.result.rate, c.rateLo);
        EXPECT_LE(m.result.rate, c.rateHi);
        EXPECT_GE(Mmhg(m.result.sbp), c.sbpLo);
        EXPECT_LE(Mmhg(m.result.sbp), c.sbpHi);
        EXPECT_GT(m.result.sbp, m.result.mbp);
        EXPECT_GT(m.result.mbp, m.result.dbp);
        ASSERT_TRUE(Command(CR_VIEW));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SimAnimals,
                         ::testing::Values(
                             AnimalCase{ESimAnimal::Mouse, 0, 500, 700, 105, 135, "mouse"},
                             AnimalCase{ESimAnimal::Rat, 1, 300, 400, 105, 155, "rat"},
                             AnimalCase{ESimAnimal::Other, 2, 380, 520, 105, 145, "other"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimMeasure, TestsCanSetTheAnimalsTruePressuresAndPulse) {
    CSimAnimalParams p = m_monitor->Animal(ESimAnimal::Mouse);
    p.sbp = 150;
    p.dbp = 100;
    p.heartRate = 520;
    p.pressureVariability = 0;
    m_monitor->SetAnimal(ESimAnimal::Mouse, p);
    ASSERT_TRUE(Command(CMD_KEY_START));
    CMeasured m = Collect(RunUntilState(DEV_STATE_RESULT, 40000));
    ASSERT_TRUE(m.haveResult);
    EXPECT_NEAR(Mmhg(m.result.sbp), 150, 8);
    EXPECT_NEAR(Mmhg(m.result.dbp), 100, 8);
    EXPECT_NEAR(m.result.rate, 520, 25);
}

TEST_F(SimMeasure, VirtualTimeRunsAFifteenSecondMeasurementWithoutWaiting) {
    // A rat with the cuff limit at 350 mmHg: the longest recording the monitor makes.
    DeviceMenu menu = m_monitor->Menu();
    menu.type = 1;
    menu.press = 25;
    m_monitor->SetMenu(menu);
    const auto realStart = std::chrono::steady_clock::now();
    const std::int64_t simStart = m_clock.NowUs();
    ASSERT_TRUE(Command(CMD_KEY_START));
    CMeasured m = Collect(RunUntilState(DEV_STATE_RESULT, 60000));
    ASSERT_TRUE(m.haveResult);
    EXPECT_EQ(m.result.error, 0);
    EXPECT_GE(m_clock.NowUs() - simStart, 15000000); // fifteen seconds of the monitor's time
    // Every read above was made with no wait at all; this bound is only a sanity check.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
}

TEST_F(SimMeasure, StartDuringPressCancelsAndTheMonitorReturnsToViewWithoutAResult) {
    ASSERT_TRUE(Command(CMD_KEY_START));
    Run(1000);
    ASSERT_EQ(State(), DEV_STATE_PRESS);
    ASSERT_TRUE(Command(CMD_KEY_START));
    EXPECT_EQ(State(), DEV_STATE_CANCEL);
    auto packets = Run(500);
    EXPECT_TRUE(LiveOnly(packets).empty()); // Cancel shows no wave
    packets = RunUntilState(DEV_STATE_VIEW, 3000);
    EXPECT_EQ(State(), DEV_STATE_VIEW);
    packets = Run(1000);
    EXPECT_FALSE(LiveOnly(packets).empty());
    for (const auto& p : packets) {
        EXPECT_EQ(p.Type(), PKT_LIVE);
    }
    EXPECT_EQ(m_monitor->Measurements(), 0);
}

TEST_F(SimMeasure, StopOnTheMonitorOrViewFromThePcEndsARecording) {
    ASSERT_TRUE(Command(CMD_KEY_START));
    RunUntilState(DEV_STATE_RECORD, 10000);
    Run(1000);
    m_monitor->CancelMeasurement();
    EXPECT_EQ(State(), DEV_STATE_CANCEL);
    RunUntilState(DEV_STATE_VIEW, 3000);
    ASSERT_EQ(State(), DEV_STATE_VIEW);

    ASSERT_TRUE(Command(CMD_KEY_START));
    RunUntilState(DEV_STATE_RECORD, 10000);
    ASSERT_TRUE(Command(CR_VIEW));
    EXPECT_EQ(State(), DEV_STATE_VIEW);
    auto packets = Run(20000);
    EXPECT_TRUE(Collect(packets).resultParts == 0);
    EXPECT_EQ(m_monitor->Measurements(), 0);
}

TEST_F(SimMeasure, AnAbortedMeasurementLeavesTheRestingPulseAsBefore) {
    // A measurement meets a weakened animal; every way out of it must end that.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        m_monitor->SetNextResultError(SIM_ERROR_LO);
        ASSERT_TRUE(Command(CMD_KEY_START));
        RunUntilState(DEV_STATE_RECORD, 10000);
        ASSERT_EQ(State(), DEV_STATE_RECORD);
        if (way == 0) {
            ASSERT_TRUE(Command(CR_VIEW));
        } else if (way == 1) {
            m_monitor->LeaveToView();
        } else {
            m_backend.Replug(0);
            m_handle = OpenMonitor(0);
        }
        ASSERT_EQ(State(), DEV_STATE_VIEW);
        Run(2000); // the cuff empties
        int lo = 4096, hi = -4096;
        for (const auto& p : LiveOnly(Run(2000))) {
            for (int i = 0; i < p.pairs; ++i) {
                lo = std::min<int>(lo, p.osc[i]);
                hi = std::max<int>(hi, p.osc[i]);
            }
        }
        EXPECT_GT(hi - lo, 150); // the pulses of the animal on the cuff, not the weak ones
    }
    EXPECT_EQ(m_monitor->Measurements(), 0);
}

TEST_F(SimMeasure, TheMonitorsOwnStatesShowNoWaveAndLeaveByViewOrThePanel) {
    for (int state : {DEV_STATE_MENU, DEV_STATE_WAIT, DEV_STATE_ANIMAL, DEV_STATE_BROWSE_SD}) {
        SCOPED_TRACE(state);
        m_monitor->EnterState(state);
        EXPECT_EQ(State(), state);
        Drain();
        EXPECT_TRUE(LiveOnly(Run(1000)).empty());
        EXPECT_TRUE(Command(CMD_KEY_UP)); // ignored there
        EXPECT_EQ(State(), state);
        ASSERT_TRUE(Command(CR_VIEW));
        EXPECT_EQ(State(), DEV_STATE_VIEW);
        auto live = LiveOnly(Run(200));
        ASSERT_FALSE(live.empty());
        EXPECT_EQ(live.front().position, 0);
    }
    // Entering one interrupts a measurement; the panel can leave it too.
    ASSERT_TRUE(Command(CMD_KEY_START));
    RunUntilState(DEV_STATE_RECORD, 10000);
    m_monitor->EnterState(DEV_STATE_MENU);
    EXPECT_EQ(State(), DEV_STATE_MENU);
    m_monitor->LeaveToView();
    EXPECT_EQ(State(), DEV_STATE_VIEW);
    Run(20000);
    EXPECT_EQ(m_monitor->Measurements(), 0);
    // Wait is left by START as well.
    m_monitor->EnterState(DEV_STATE_WAIT);
    ASSERT_TRUE(Command(CMD_KEY_START));
    EXPECT_EQ(State(), DEV_STATE_VIEW);
}

TEST_F(SimMeasure, ErrorResultsCarryTheirCodeAndNoPressures) {
    struct Case {
        int error;
        bool records;
    };
    for (Case c :
         {Case{SIM_ERROR_AIR, false}, Case{SIM_ERROR_LO, true}, Case{SIM_ERROR_HI, true}}) {
        SCOPED_TRACE(c.error);
        m_monitor->SetNextResultError(c.error);
        ASSERT_TRUE(Command(CMD_KEY_START));
        auto packets = RunUntilState(DEV_STATE_RESULT, 40000);
        ASSERT_EQ(State(), DEV_STATE_RESULT);
        CMeasured m = Collect(packets);
        ASSERT_TRUE(m.haveResult);
        EXPECT_EQ(m.result.error, c.error);
        EXPECT_EQ(m.result.sbp, -2);
        EXPECT_EQ(m.result.mark1, 0);
        EXPECT_EQ(m.result.pulseMarks[0], 0);
        EXPECT_EQ(!m.recording.empty(), c.records);
        // The live packets of the failing phase carry the code as well.
        bool flagged = false;
        for (const auto& p : LiveOnly(packets)) {
            flagged = flagged || p.error == c.error;
        }
        EXPECT_TRUE(flagged);
        ASSERT_TRUE(Command(CR_VIEW));
    }
    // The fault is used up: the next measurement is good.
    ASSERT_TRUE(Command(CMD_KEY_START));
    CMeasured m = Collect(RunUntilState(DEV_STATE_RESULT, 40000));
    ASSERT_TRUE(m.haveResult);
    EXPECT_EQ(m.result.error, 0);
}

TEST_F(SimMeasure, APressLimitBelowTheAnimalsPressureEndsInHi) {
    DeviceMenu menu = m_monitor->Menu();
    menu.press = 0; // 100 mmHg, below a mouse's systolic pressure
    m_monitor->SetMenu(menu);
    ASSERT_TRUE(Command(CMD_KEY_START));
    CMeasured m = Collect(RunUntilState(DEV_STATE_RESULT, 40000));
    ASSERT_TRUE(m.haveResult);
    EXPECT_EQ(m.result.error, SIM_ERROR_HI);
}
