#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "link_threads_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Each byte holds its own index, so a byte found in a result block tells which packet position it
// came from. Only byte 0 differs, as it carries the type.
Bytes Counting(std::uint8_t type, std::size_t length = PACKET_SIZE) {
    Bytes p(length);
    for (std::size_t i = 0; i < length; ++i) {
        p[i] = static_cast<std::uint8_t>(i);
    }
    p[0] = type;
    return p;
}

using LinkThreads = SimThreads;

TEST_F(LinkThreads, LivePacketsWaitForTheFrame) {
    Start();
    m_clock.AdvanceMs(200); // five live packets are due
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    EXPECT_EQ(m_last.wParam, 0u);
    LivePacket first;
    ASSERT_TRUE(DecodeLivePacket(m_live, PACKET_SIZE, first));
    EXPECT_EQ(first.pairs, SIM_PAIRS_PER_PACKET);
    // Until the frame acknowledges, the buffer stays as it is and nothing more is posted.
    Bytes held(m_live, m_live + PACKET_SIZE);
    EXPECT_FALSE(Next(LINK_QUIET_MS));
    EXPECT_EQ(Bytes(m_live, m_live + PACKET_SIZE), held);
    m_ack.Set();
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    LivePacket second;
    ASSERT_TRUE(DecodeLivePacket(m_live, PACKET_SIZE, second));
    // The second packet starts where the first one ended, modulo the ring size, so nothing was
    // skipped while the reader was held.
    EXPECT_EQ(second.position, (first.position + SIM_PAIRS_PER_PACKET) % RING_SIZE);

    // A short live transfer lands zero-filled, not over the previous packet's bytes.
    m_ack.Set();
    // Three of the five due packets are still to come, and each needs its own acknowledgement. A
    // quiet interval means the stream is empty, so the next message must be the injected packet.
    while (auto m = Next(LINK_QUIET_MS)) {
        m_ack.Set();
    }
    m_mon->InjectBadPacket(ESimBadPacket::ShortLive);
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    EXPECT_TRUE(
        std::all_of(m_live + 20, m_live + PACKET_SIZE, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(LinkThreads, ResultPartsAndOtherTypes) {
    Start();
    m_ack.Set();
    // Part C alone still completes the block; the other parts keep what they held, and the
    // message says that only part C came (the frame does not take such a block).
    m_mon->InjectBadPacket(ESimBadPacket::LoneResultC);
    ASSERT_TRUE(Expect(WM_DEV_RESULTPACKET));
    EXPECT_EQ(m_block[0], 0xCC);
    EXPECT_EQ(m_block[123], 0xCC);
    EXPECT_EQ(m_last.lParam, static_cast<LPARAM>(LINK_PART_C));
    m_ack.Set();

    // Types 8 to 14 and empty transfers are dropped silently, parts A and B placed quietly.
    m_mon->InjectBadPacket(ESimBadPacket::UnknownType);
    m_mon->InjectBadPacket(ESimBadPacket::Empty);
    m_mon->InjectPacket(Counting(PKT_PC_VER));
    m_mon->InjectPacket(Counting(14));
    Bytes a = Counting(PKT_RESULT_A);
    a[2] = 0x11;
    Bytes b = Counting(PKT_RESULT_B);
    b[2] = 0x22;
    m_mon->InjectPacket(a);
    m_mon->InjectPacket(b);
    m_mon->InjectPacket(Counting(PKT_RESULT_C));
    ASSERT_TRUE(Expect(WM_DEV_RESULTPACKET));
    EXPECT_EQ(m_last.lParam, static_cast<LPARAM>(LINK_PART_A | LINK_PART_B | LINK_PART_C));
    EXPECT_EQ(m_block[0], 0x11);
    EXPECT_EQ(m_block[62], 0x22);
    EXPECT_EQ(m_block[124], 2);
    EXPECT_EQ(m_block[185], 63);
    EXPECT_EQ(m_window.Pending(), 0u);
}

TEST_F(LinkThreads, AnimalAndVersionPackets) {
    AnimalInfo info;
    info.animalNo = "R-204";
    m_mon->SetAnimalInfo(info);
    Start();
    ASSERT_TRUE(m_dev.getAnimalInfo());
    ASSERT_TRUE(Expect(WM_DEV_ANIMALPACKET));
    EXPECT_EQ(m_animal[0] & 0x0F, PKT_ANIMAL);
    // The monitor's version text decides which animal layout the packet is decoded with.
    EXPECT_EQ(
        DecodeAnimalPacket(m_animal, PACKET_SIZE, IsLongAnimalLayout(m_mon->Version())).animalNo,
        "R-204");
    m_ack.Set();

    m_dev.getDeviceVer();
    ASSERT_TRUE(Expect(WM_DEV_VERSION));
    EXPECT_STREQ(reinterpret_cast<const char*>(m_last.wParam), SIM_DEFAULT_VERSION);
    EXPECT_EQ(m_last.lParam, PACKET_SIZE - 1); // the monitor sends a whole packet
    m_ack.Set();

    m_mon->InjectBadPacket(ESimBadPacket::ShortVersion);
    ASSERT_TRUE(Expect(WM_DEV_VERSION));
    // The length leaves out the type byte, and the text must end after these nine characters
    // although the longer version was delivered just before.
    EXPECT_EQ(m_last.lParam, 9);
    EXPECT_STREQ(reinterpret_cast<const char*>(m_last.wParam),
                 std::string(SIM_DEFAULT_VERSION).substr(0, 9).c_str());
}

TEST_F(LinkThreads, AnUnansweredVersionHoldsTheReaderForFiveSeconds) {
    Start();
    m_dev.getDeviceVer();
    ASSERT_TRUE(Expect(WM_DEV_VERSION));
    auto t0 = steady_clock::now();
    // This makes live packets due at once, so only the missing acknowledgement delays the next
    // message. The hold runs in real time and is not shortened by moving the simulated clock.
    m_clock.AdvanceMs(100);
    auto m = m_window.Take(LINK_VERSION_ACK_WAIT_MS + LINK_WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_WAVEPACKET);
    // The reader began to wait slightly before t0 was taken, hence the allowance of 100 ms.
    EXPECT_GE(steady_clock::now() - t0, milliseconds(LINK_VERSION_ACK_WAIT_MS - 100));
}

TEST_F(LinkThreads, IdMenuIsAskedOfTheFrameAndWaitsForIt) {
    for (ESimBadPacket kind : {ESimBadPacket::Type1, ESimBadPacket::Type15}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Start();
        m_mon->InjectBadPacket(kind);
        m_mon->InjectPacket(Counting(PKT_LIVE));
        ASSERT_TRUE(Expect(WM_DEV_IDMENU));
        // The reader goes on only once the box is dismissed.
        EXPECT_FALSE(Next(LINK_QUIET_MS));
        m_ack.Set();
        ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
        m_threads.Stop();
        EXPECT_FALSE(m_threads.IsRunning());
        // An acknowledgement left over from this round could release the reader from the next
        // round's hold.
        m_ack.Reset();
    }
    // A stop while the box is up ends the reader as well.
    Start();
    m_mon->InjectBadPacket(ESimBadPacket::Type1);
    ASSERT_TRUE(Expect(WM_DEV_IDMENU));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
}

TEST_F(LinkThreads, RecoverableFaultsKeepTheStreamGoing) {
    Start();
    m_ack.Set();
    m_mon->StallInPipe();
    m_clock.AdvanceMs(100);
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    EXPECT_EQ(m_log.LastText(), "ResetInPipe: ERROR_BROKEN_PIPE m_hInPip:0x100d");
    m_mon->InjectDeviceError(true);
    m_ack.Set();
    m_clock.AdvanceMs(100);
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    // Drain what is due, then a live packet whose count claims more than it holds.
    m_ack.Set();
    while (Next(LINK_QUIET_MS)) {
        m_ack.Set();
    }
    m_mon->InjectBadPacket(ESimBadPacket::OversizedCount);
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    // The low four bits of byte 1 still claim 15 pairs: the reader passes the packet on as it was
    // read.
    EXPECT_EQ(m_live[1] & 0x0F, 15);
}

TEST_F(LinkThreads, ALostLinkEndsTheReaderAndTellsTheFrame) {
    struct Case {
        const char* what;
        bool unplug;
    } cases[] = {{"device reset refused", false}, {"cable pulled", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        if (c.unplug) {
            m_backend.Unplug(0);
        } else {
            m_mon->InjectDeviceError(false);
        }
        ASSERT_TRUE(Expect(WM_USB_READERROR));
        // Both cases end in the same line, because a pulled cable also shows up as a device reset
        // that fails.
        EXPECT_EQ(m_log.LastText(), "ResetDevice: ERROR_IO_DEVICE m_hInPip:0x100d");
        // Nothing more from the reader; the status thread waits until the stop.
        m_poll.Set();
        EXPECT_FALSE(Next(LINK_QUIET_MS));
        m_threads.Stop();
        EXPECT_FALSE(m_threads.IsRunning());
        // The next connection opens the monitor afresh.
        m_backend.Replug(0);
        m_dev.closeDevice();
        ASSERT_TRUE(m_dev.openDevice(0x101));
        // The request set above may still be standing and would start the next round with a poll.
        m_poll.Reset();
    }
}

TEST_F(LinkThreads, StopWhileWaitingForTheFrameAndStopTwice) {
    Start();
    EXPECT_FALSE(m_stop.IsSet());
    EXPECT_TRUE(m_run.IsSet());
    m_clock.AdvanceMs(100);
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
    EXPECT_TRUE(m_stop.IsSet());
    m_log.Mark();
    m_threads.Stop();
    // A second stop finds no threads left to end and still writes its line.
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
    EXPECT_TRUE(m_mon->Commands().empty());
}

TEST_F(LinkThreads, StopCancelsAReadTheDriverWouldKeepWaiting) {
    // Set before Start so that it already applies to the reader's first read.
    m_mon->SetReadsIgnoreTimeout(true);
    Start();
    // Let the reader get into its read; without the cancel the stop would never return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
}

TEST_F(LinkThreads, StopCancelsAStatusPollTheMonitorDoesNotAnswer) {
    m_mon->HoldControl(1);
    Start();
    m_poll.Set();
    // Stop must come while the request is outstanding, so the test waits until the monitor really
    // holds it.
    ASSERT_TRUE(m_mon->WaitHeldControls(1, LINK_WAIT_MS));
    int heldAfterStop = -1;
    EXPECT_TRUE(EndsWhileHeld(
        *m_mon, [&] { m_threads.Stop(); }, heldAfterStop));
    // The count starts at -1, so 0 shows both that it was written and that the stop left no
    // request held.
    EXPECT_EQ(heldAfterStop, 0);
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
}

TEST_F(LinkThreads, StartOnlyOnceAndOnlyWithADevice) {
    Start();
    CReaderParams r;
    CStatusParams s;
    EXPECT_FALSE(m_threads.Start(r, s));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.Start(r, s)); // no device
    EXPECT_FALSE(m_threads.IsRunning());
}

TEST_F(LinkThreads, StatusPollsOnlyWhenAsked) {
    Start();
    EXPECT_FALSE(Next(LINK_QUIET_MS));
    m_poll.Set();
    ASSERT_TRUE(Expect(WM_DEV_STATUS));
    const std::uint8_t* record = reinterpret_cast<const std::uint8_t*>(m_last.wParam);
    EXPECT_EQ(record[0], 1); // heater enabled
    EXPECT_EQ(record[3], 1); // and present
    // The status thread clears the event itself, so one request gives one poll. The wait below is
    // longer than the poll interval to show that a good poll is not repeated.
    EXPECT_FALSE(m_poll.IsSet());
    EXPECT_FALSE(Next(LINK_POLL_INTERVAL_MS + LINK_QUIET_MS));
    m_poll.Set();
    ASSERT_TRUE(Expect(WM_DEV_STATUS));
}

} // namespace
