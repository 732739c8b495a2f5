#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "device/link_threads.h"
#include "device/usb_device.h"
#include "fake_usb.h"
#include "log_probe.h"
#include "platform/ids.h"
#include "platform/msg_queue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Generous: only a broken hand-off ever waits this long.
constexpr std::uint32_t WAIT_MS = 10000;
// How long "nothing happens" is watched for.
constexpr std::uint32_t QUIET_MS = 300;

class LinkThreads : public ::testing::Test {
protected:
    void SetUp() override {
        m_mon = m_backend.AddMonitor("usb#vid_1234&pid_0101#1-1", 0x101);
        ASSERT_TRUE(m_dev.openDevice(0x101));
        std::memset(m_live, 0xAA, sizeof m_live);
        std::memset(m_animal, 0xBB, sizeof m_animal);
        std::memset(m_block, 0xCC, sizeof m_block);
    }
    void TearDown() override { m_threads.Stop(); }

    void Start() {
        CReaderParams r;
        r.pDevice = &m_dev;
        r.pWindow = &m_window;
        r.hStopEvent = &m_stop;
        r.hRunEvent = &m_run;
        r.hAckEvent = &m_ack;
        r.pResultBlock = m_block;
        r.pLivePacket = m_live;
        r.pAnimalPacket = m_animal;
        r.pLiveLength = &m_liveLength;
        r.pAnimalLength = &m_animalLength;
        CStatusParams s;
        s.pDevice = &m_dev;
        s.pWindow = &m_window;
        s.hPollEvent = &m_poll;
        s.hStopEvent = &m_stop;
        ASSERT_TRUE(m_threads.Start(r, s));
    }
    void Push(Bytes packet) { m_backend.PushPacket(m_mon, std::move(packet)); }
    std::optional<CPostedMsg> Next() { return m_window.Take(WAIT_MS); }
    int Reads() {
        return m_backend.Get<int>(m_mon, [](auto& m) { return m.reads; });
    }

    CLogProbe m_log;
    CFakeBackend m_backend;
    int m_mon = -1;
    CUsbDevice m_dev{m_backend};
    CMsgQueue m_window;
    CEvent m_stop{true, false}, m_run{true, false}, m_ack{true, false}, m_poll{true, false};
    std::uint8_t m_live[PACKET_SIZE];
    std::uint8_t m_animal[PACKET_SIZE];
    std::uint8_t m_block[RESULT_BLOCK_SIZE];
    std::size_t m_liveLength = 0;
    std::size_t m_animalLength = 0;
    CLinkThreads m_threads;
};

TEST_F(LinkThreads, LivePacketsWaitForTheFrame) {
    Start();
    Push(FakePacket(PKT_LIVE, 20));
    Push(FakePacket(0x10 | PKT_LIVE)); // high bits of the type byte are ignored
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_WAVEPACKET);
    EXPECT_EQ(m->wParam, 0u);
    // The short transfer is in the buffer, the rest zero, not last packet's bytes.
    Bytes expected = FakePacket(PKT_LIVE, 20);
    expected.resize(PACKET_SIZE, 0);
    EXPECT_EQ(Bytes(m_live, m_live + PACKET_SIZE), expected);
    EXPECT_EQ(m_liveLength, 20u);
    // Until the frame acknowledges, the buffer stays as it is and nothing more is posted.
    EXPECT_FALSE(m_window.Take(QUIET_MS));
    EXPECT_EQ(Bytes(m_live, m_live + PACKET_SIZE), expected);
    m_ack.Set();
    m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_WAVEPACKET);
    EXPECT_EQ(m_live[0], 0x10 | PKT_LIVE);
    EXPECT_EQ(m_live[63], 63);
    EXPECT_EQ(m_liveLength, PACKET_SIZE);
}

TEST_F(LinkThreads, ResultPartsAndOtherTypes) {
    Start();
    m_ack.Set();
    // Part C alone still completes the block; the other parts keep what they held.
    Push(FakePacket(PKT_RESULT_C));
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_RESULTPACKET);
    EXPECT_EQ(m_block[0], 0xCC);
    EXPECT_EQ(m_block[123], 0xCC);
    EXPECT_EQ(m_block[124], 2); // packet byte 2
    EXPECT_EQ(m_block[185], 63);
    m_ack.Set();

    // Types 8 to 14 are dropped silently, parts A and B are placed without a message.
    Push(FakePacket(9));
    Push(FakePacket(PKT_PC_VER));
    Push(FakePacket(14));
    Bytes a = FakePacket(PKT_RESULT_A);
    a[2] = 0x11;
    Push(a);
    Bytes b = FakePacket(PKT_RESULT_B);
    b[2] = 0x22;
    Push(b);
    Push(FakePacket(PKT_RESULT_C));
    m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_RESULTPACKET);
    EXPECT_EQ(m_block[0], 0x11);
    EXPECT_EQ(m_block[62], 0x22);
    EXPECT_EQ(m_window.Pending(), 0u);
}

TEST_F(LinkThreads, AnimalAndVersionPackets) {
    Start();
    Bytes animal = FakePacket(PKT_ANIMAL, 30);
    Push(animal);
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_ANIMALPACKET);
    animal.resize(PACKET_SIZE, 0);
    EXPECT_EQ(Bytes(m_animal, m_animal + PACKET_SIZE), animal);
    EXPECT_EQ(m_animalLength, 30u);
    m_ack.Set();

    Bytes version = {PKT_DEV_VER, 'V', 'e', 'r', ' ', '1', '.', '0', '2', '3'};
    Push(version);
    m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_VERSION);
    EXPECT_EQ(m->lParam, 9);
    EXPECT_STREQ(reinterpret_cast<const char*>(m->wParam), "Ver 1.023");
}

TEST_F(LinkThreads, AnUnansweredVersionHoldsTheReaderForFiveSeconds) {
    Start();
    Push({PKT_DEV_VER, '1'});
    auto m = Next();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->msg, WM_DEV_VERSION);
    auto t0 = steady_clock::now();
    Push(FakePacket(PKT_LIVE));
    m = m_window.Take(LINK_VERSION_ACK_WAIT_MS + WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_WAVEPACKET);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(LINK_VERSION_ACK_WAIT_MS - 100));
}

TEST_F(LinkThreads, IdMenuIsAskedOfTheFrameAndWaitsForIt) {
    for (std::uint8_t type : {std::uint8_t{1}, std::uint8_t{15}}) {
        SCOPED_TRACE(type);
        Start();
        Push(FakePacket(type));
        Push(FakePacket(PKT_LIVE));
        auto m = Next();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->msg, WM_DEV_IDMENU);
        // The reader goes on only once the box is dismissed.
        EXPECT_FALSE(m_window.Take(QUIET_MS));
        m_ack.Set();
        m = Next();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->msg, WM_DEV_WAVEPACKET);
        m_threads.Stop();
        EXPECT_FALSE(m_threads.IsRunning());
        m_ack.Reset();
    }
    // A stop while the box is up ends the reader as well.
    Start();
    Push(FakePacket(1));
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_IDMENU);
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
}

TEST_F(LinkThreads, ALostLinkEndsTheReaderAndTellsTheFrame) {
    m_backend.With(m_mon, [](CFakeMonitor& x) { x.resetDeviceOk = false; });
    Start();
    ASSERT_TRUE(m_backend.WaitReaderIdle(m_mon, WAIT_MS));
    m_backend.PushRead(m_mon, EUsbRead::DeviceError);
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_USB_READERROR);
    int reads = Reads();
    Push(FakePacket(PKT_LIVE));
    EXPECT_FALSE(m_window.Take(QUIET_MS));
    EXPECT_EQ(Reads(), reads);
    // The status thread still answers polls until the stop.
    m_poll.Set();
    m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_STATUS);
}

TEST_F(LinkThreads, ADeviceErrorThatResetsKeepsReading) {
    Start();
    m_backend.PushRead(m_mon, EUsbRead::DeviceError);
    m_backend.PushRead(m_mon, EUsbRead::BrokenPipe);
    m_backend.PushRead(m_mon, EUsbRead::Data, {}); // a read of 0 bytes
    Push(FakePacket(PKT_LIVE));
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_WAVEPACKET);
    EXPECT_EQ(m_window.Pending(), 0u);
}

TEST_F(LinkThreads, StopEndsWaitsAndPendingReadsAndCanBeRepeated) {
    // The driver would keep this read waiting for ever: only cancelling it ends it.
    m_backend.With(m_mon, [](CFakeMonitor& x) { x.readIgnoresTimeout = true; });
    Start();
    ASSERT_TRUE(m_backend.WaitReaderIdle(m_mon, WAIT_MS));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
    EXPECT_TRUE(m_stop.IsSet());
    m_log.Mark();
    m_threads.Stop();
    EXPECT_EQ(m_log.LastText(), "stop thread! ");

    // And while the reader waits for an acknowledgement.
    m_backend.With(m_mon, [](CFakeMonitor& x) { x.readIgnoresTimeout = false; });
    Start();
    EXPECT_FALSE(m_stop.IsSet());
    Push(FakePacket(PKT_LIVE));
    auto m = Next();
    ASSERT_TRUE(m);
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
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

TEST_F(LinkThreads, StatusPollsWhenAskedAndRetriesAFailedPoll) {
    std::atomic<int> failures{2};
    m_backend.With(m_mon, [&](CFakeMonitor& x) {
        x.onControl = [&](const CFakeControl& c, std::uint8_t* in) {
            if (c.request != REQ_GET_STATUS) {
                return true;
            }
            if (failures > 0) {
                --failures;
                return false;
            }
            const std::uint8_t wire[7] = {1, 0x2C, 0x01, 1, 0x20, 0x01, 0};
            std::memcpy(in, wire, 7);
            return true;
        };
    });
    Start();
    // No poll before the frame asks for one.
    EXPECT_FALSE(m_window.Take(QUIET_MS));
    m_poll.Set();
    // Two polls fail; the third, 500 ms apart, gets through without a new poll event.
    auto m = m_window.Take(WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_STATUS);
    EXPECT_EQ(failures.load(), 0);
    const std::uint8_t* record = reinterpret_cast<const std::uint8_t*>(m->wParam);
    EXPECT_EQ(Bytes(record, record + 7), (Bytes{0, 0x2C, 0x01, 1, 0x20, 0x01, 0}));
    EXPECT_FALSE(m_poll.IsSet());
    // After a good poll the next one waits for the frame again.
    EXPECT_FALSE(m_window.Take(LINK_POLL_INTERVAL_MS + QUIET_MS));
    m_poll.Set();
    m = m_window.Take(WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_STATUS);
}

} // namespace
