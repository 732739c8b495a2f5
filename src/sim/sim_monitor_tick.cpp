// The measurement and the sample-tick model of CSimMonitor.
#include "sim/sim_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::size_t kMaxQueued = 4096; // about 160 s of live packets
constexpr double kRateShownAbove = 0.2;  // envelope below which no pulse rate is shown
constexpr double kErrorShownAfter = 1.0; // seconds into the failing phase

// Rounds to the nearest integer and holds it in the signed 12-bit range, so 2500.4 becomes 2047
// instead of spilling into the higher bits of the sample word.
std::int16_t Clamp12(double v) {
    long r = std::lround(v);
    return static_cast<std::int16_t>(std::clamp<long>(r, -2048, 2047));
}

} // namespace

// ---- the measurement -------------------------------------------------------------------

void CSimMonitor::BeginPress() {
    m_nState = DEV_STATE_PRESS;
    m_stateTime = 0;
    m_bHolding = false;
    m_targetMmHg = PressToMmHg(m_menu.press);
    m_pendingError = m_nextError;
    m_nextError = 0;
    // Each measurement meets the animal a little differently.
    CSimAnimalParams a = m_animals[static_cast<int>(AnimalType())];
    // shift moves the pressures together and spread moves sbp and dbp apart. With a variability of
    // 4 and both draws at 1, shift is 4 and spread 2, so sbp rises by 6, dbp by 3 and mbp by 4.
    // Limiting the draws to 3 caps shift at 12 there.
    double shift = a.pressureVariability * std::clamp(m_random.Normal(), -3.0, 3.0);
    double spread = 0.5 * a.pressureVariability * std::clamp(m_random.Normal(), -3.0, 3.0);
    a.sbp += shift + spread;
    a.dbp += shift - 0.5 * spread;
    if (a.mbp > 0) {
        a.mbp += shift;
    }
    if (m_pendingError == SIM_ERROR_LO) {
        a.oscAmplitude *= 0.02;
    } else if (m_pendingError == SIM_ERROR_HI) {
        // For a target of 200 the animal gets an sbp of 240 and a dbp of 180, so the cuff never
        // rises above sbp.
        a.sbp = m_targetMmHg + 40.0;
        a.dbp = m_targetMmHg - 20.0;
        a.mbp = 0;
    }
    m_rec = CSimRecording();
    m_rec.truth = a;
    m_train.SetAnimal(a);
}

void CSimMonitor::BeginRecord() {
    // Pairs from the press phase must leave in their own packet before the position restarts at 0;
    // the start mark then makes Tick label the first recorded packet with LIVE_START_WORD.
    FlushLive();
    m_nState = DEV_STATE_RECORD;
    m_stateTime = 0;
    m_position = 0;
    m_bStartMark = true;
    const auto& a = m_rec.truth;
    // A few mmHg per beat, but fast enough for the recording to fit the ring.
    double perBeat = SIM_DEFLATE_PER_BEAT * std::max(30.0, a.heartRate) / 60.0;
    // The drop to SIM_RECORD_END spread over 95% of the ring's time. The faster rate wins, so a
    // high starting pressure does not fill the ring first.
    double fit = (m_pressMmHg - SIM_RECORD_END) / (0.95 * RING_SIZE / SIM_SAMPLE_RATE);
    m_deflateRate = std::max(perBeat, fit);
    m_rec.press.reserve(RING_SIZE);
    m_rec.osc.reserve(RING_SIZE);
}

void CSimMonitor::FinishRecord() {
    // The last, perhaps partly filled, live packet must be queued ahead of the results.
    FlushLive();
    const int n = static_cast<int>(m_rec.press.size());
    auto beats = SimFindBeats(m_rec.press.data(), m_rec.osc.data(), n, m_rec.beatStarts);
    m_rec.evaluation = SimEvaluate(beats, SIM_SAMPLE_RATE);
    // An error found by the evaluation wins; the injected one is used only when the evaluation
    // succeeded.
    if (m_pendingError != 0 && m_rec.evaluation.error == 0) {
        m_rec.evaluation.error = m_pendingError;
    }
    const auto& ev = m_rec.evaluation;
    ResultBlock r;
    r.error = static_cast<std::uint8_t>(ev.error);
    r.rate = static_cast<std::int16_t>(ev.rate);
    if (ev.error == 0) {
        r.sbp = static_cast<std::int16_t>(ev.sbp);
        r.mbp = static_cast<std::int16_t>(ev.mbp);
        r.dbp = static_cast<std::int16_t>(ev.dbp);
        r.mark1 = static_cast<std::int16_t>(ev.mark1);
        r.mark2 = static_cast<std::int16_t>(ev.mark2);
        for (std::size_t i = 0; i < ev.pulseMarks.size() && i < RESULT_PULSE_MARKS; ++i) {
            r.pulseMarks[i] = static_cast<std::int16_t>(ev.pulseMarks[i]);
        }
    } else {
        r.sbp = r.mbp = r.dbp = -2;
    }
    SendResult(r);
}

void CSimMonitor::SendResult(const ResultBlock& partial) {
    ResultBlock r = partial;
    r.store = 1;
    r.number = static_cast<std::int16_t>(m_measureNumber++);
    DeviceClock c = SimClockFromSeconds(ClockSecondsLocked());
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", c.year % 100, c.month, c.day,
                  c.hour, c.minute, c.second);
    r.stamp = stamp;
    std::uint8_t block[RESULT_BLOCK_SIZE];
    EncodeResultBlock(r, block);
    for (int type : {PKT_RESULT_A, PKT_RESULT_B, PKT_RESULT_C}) {
        Packet p;
        EncodeResultPart(block, type, p.bytes);
        Queue(p);
    }
    m_rec.result = r;
    // Copied after the result is filled in and before m_rec is cleared, so LastRecording gives a
    // finished measurement, never a partial one.
    m_last = m_rec;
    m_rec = CSimRecording();
    m_pendingError = 0;
    m_nState = DEV_STATE_RESULT;
    m_stateTime = 0;
    SelectAnimal();
}

// ---- the tick model --------------------------------------------------------------------

std::int64_t CSimMonitor::TickTimeUs(std::int64_t tick) const {
    return m_startUs + tick * 1000000 / SIM_SAMPLE_RATE;
}

// The caller holds m_mutex. The total is counted from m_startUs, so part of a tick is not lost: at
// a rate of 100, 25000 us give 2 ticks and the remaining half counts at a later call.
void CSimMonitor::CatchUp() {
    const std::int64_t owed = (m_clock.NowUs() - m_startUs) * SIM_SAMPLE_RATE / 1000000;
    while (m_tick < owed) {
        Tick();
        ++m_tick;
    }
}

// One sample period: pressure and temperature move first, then the sample is taken, recorded and
// streamed, and only then may the state change. Each sample thus belongs to the state it was taken
// in.
void CSimMonitor::Tick() {
    constexpr double dt = 1.0 / SIM_SAMPLE_RATE;
    static const double kDump = std::exp(-dt / SIM_DUMP_TAU);
    static const double kWarm = 1.0 - std::exp(-dt / SIM_HEATER_TAU);
    m_stateTime += dt;

    switch (m_nState) {
    case DEV_STATE_PRESS:
        if (m_pendingError == SIM_ERROR_AIR) {
            // The cuff gains a tenth of the normal rate and never sets m_bHolding, so the
            // recording cannot begin.
            m_pressMmHg = std::min(SIM_AIR_LIMIT, m_pressMmHg + SIM_INFLATE_RATE * 0.1 * dt);
        } else if (!m_bHolding) {
            m_pressMmHg += SIM_INFLATE_RATE * dt;
            if (m_pressMmHg >= m_targetMmHg) {
                m_pressMmHg = m_targetMmHg;
                m_bHolding = true;
                // Restarted so that SIM_PRESS_HOLD is measured from reaching the target, not from
                // the start of inflation.
                m_stateTime = 0;
            }
        }
        break;
    case DEV_STATE_RECORD:
        m_pressMmHg = std::max(0.0, m_pressMmHg - m_deflateRate * dt);
        break;
    default:
        m_pressMmHg *= kDump;
        break;
    }

    // m_setPoint is in tenths of a degree: 375 aims at 37.5.
    double target = Heating() ? m_setPoint / 10.0 : SIM_AMBIENT_TEMPERATURE;
    m_temperature += (target - m_temperature) * kWarm;

    const auto& animal = m_train.Animal();
    CSimPulseTrain::Sample s = m_train.Next(dt, m_pressMmHg, GainNow());
    // Sent in half mmHg: 120 mmHg gives 240 before ripple and noise.
    std::int16_t press =
        Clamp12(m_pressMmHg * 2.0 + s.ripple + animal.pressNoise * m_random.Normal());
    std::int16_t osc = Clamp12(s.osc);

    bool finish = false;
    if (m_nState == DEV_STATE_RECORD) {
        // Taken before the push, so a beat start points at the sample about to be stored.
        int index = static_cast<int>(m_rec.press.size());
        if (s.beatStart) {
            m_rec.beatStarts.push_back(index);
        }
        m_rec.press.push_back(press);
        m_rec.osc.push_back(osc);
        // Only noted here, so that the last sample can still join the live stream before
        // FinishRecord flushes it.
        finish = m_pressMmHg <= SIM_RECORD_END || index + 1 >= RING_SIZE;
    }

    if (Streaming()) {
        if (m_openPairs == 0) {
            m_live = LivePacket();
            m_live.positionWord =
                m_bStartMark ? LIVE_START_WORD : static_cast<std::uint16_t>(m_position);
            m_bStartMark = false;
        }
        m_live.press[m_openPairs] = press;
        m_live.osc[m_openPairs] = osc;
        ++m_openPairs;
        m_live.heartRate =
            static_cast<std::int16_t>(s.envelope >= kRateShownAbove ? m_train.RecentRate() : 0);
        bool failing = m_pendingError != 0 &&
                       (m_nState == DEV_STATE_RECORD ||
                        (m_nState == DEV_STATE_PRESS && m_pendingError == SIM_ERROR_AIR));
        m_live.error = static_cast<std::uint8_t>(
            failing && m_stateTime >= kErrorShownAfter ? m_pendingError : 0);
        m_live.sense = m_menu.sense;
        m_position = (m_position + 1) % RING_SIZE;
        if (m_openPairs == SIM_PAIRS_PER_PACKET) {
            FlushLive();
        }
    }

    if (finish) {
        FinishRecord();
    } else if (m_nState == DEV_STATE_PRESS) {
        if (m_pendingError == SIM_ERROR_AIR && m_stateTime >= SIM_AIR_GIVE_UP) {
            // No recording was made, so there is nothing for FinishRecord to evaluate; the error
            // result is built here and sent after the open live pairs.
            FlushLive();
            ResultBlock r;
            r.error = SIM_ERROR_AIR;
            r.sbp = r.mbp = r.dbp = -2;
            m_rec.evaluation.error = SIM_ERROR_AIR;
            SendResult(r);
        } else if (m_bHolding && m_stateTime >= SIM_PRESS_HOLD) {
            BeginRecord();
        }
    } else if (m_nState == DEV_STATE_CANCEL && m_stateTime >= SIM_CANCEL_HOLD) {
        EnterView();
    }
}

void CSimMonitor::FlushLive() {
    if (m_openPairs == 0) {
        return;
    }
    m_live.pairs = m_openPairs;
    m_live.declaredPairs = m_openPairs;
    Packet p;
    EncodeLivePacket(m_live, p.bytes);
    p.live = true;
    m_openPairs = 0;
    Queue(p);
}

// At the limit each new packet pushes out one live packet; if none is queued, the queue grows past
// kMaxQueued rather than lose an answer.
void CSimMonitor::Queue(const Packet& packet) {
    if (m_inQueue.size() >= kMaxQueued) {
        // Nobody reads: the oldest live packet gives way, answers and results never do.
        auto it = std::find_if(m_inQueue.begin(), m_inQueue.end(),
                               [](const Packet& p) { return p.live; });
        if (it != m_inQueue.end()) {
            m_inQueue.erase(it);
        }
    }
    m_inQueue.push_back(packet);
    m_cond.notify_all();
}

void CSimMonitor::QueueAnimal() {
    Packet p;
    EncodeAnimalPacket(m_animal, IsLongAnimalLayout(m_version), p.bytes);
    Queue(p);
}

void CSimMonitor::QueueVersion() {
    Packet p;
    EncodeVersionPacket(PKT_DEV_VER, m_version, p.bytes);
    Queue(p);
}

std::int64_t CSimMonitor::ClockSecondsLocked() const {
    return m_clockBase + (m_clock.NowUs() - m_clockBaseUs) / 1000000;
}
