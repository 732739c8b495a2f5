// The reader handing packets over through the packet queue: every kind in the order read,
// each entry's own bytes, one wake-up for a burst, the hold after an animal packet and
// "ID_MENU", and a full queue that holds the reader instead of dropping.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/packet_queue.h"
#include "link_threads_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Live(int tag) {
    LivePacket p;
    p.positionWord = static_cast<std::uint16_t>(tag * LIVE_MAX_PAIRS % RING_SIZE);
    p.pairs = LIVE_MAX_PAIRS;
    for (int i = 0; i < p.pairs; ++i) {
        p.press[i] = static_cast<std::int16_t>(tag + i);
        p.osc[i] = static_cast<std::int16_t>(-tag - i);
    }
    std::uint8_t raw[PACKET_SIZE];
    EncodeLivePacket(p, raw);
    return Bytes(raw, raw + PACKET_SIZE);
}

Bytes Filled(int type, int tag, std::size_t length = PACKET_SIZE) {
    Bytes p(length, static_cast<std::uint8_t>(tag));
    p[0] = static_cast<std::uint8_t>(type);
    return p;
}

Bytes Version(int tag) {
    const std::string text = "NX7B Ver " + std::to_string(tag);
    Bytes p(1 + text.size());
    p[0] = PKT_DEV_VER;
    std::copy(text.begin(), text.end(), p.begin() + 1);
    return p;
}

// What the frame should take for each packet injected (parts A and B ride on part C).
struct CExpected {
    int type;
    Bytes bytes; // live, animal: the packet; version: the text; result: the whole block
    std::uint8_t parts = 0;
};

class LinkQueue : public SimLink {
protected:
    void SetUp() override {
        m_mon = &Add(1);
        ASSERT_TRUE(m_dev.openDevice(0x101));
    }
    void TearDown() override { m_threads.Stop(); }

    void Start(std::size_t capacity = LINK_QUEUE_CAPACITY) {
        m_queue = std::make_unique<CPacketQueue>(capacity);
        m_queue->SetWindow(&m_window, WM_DEV_PACKETS);
        CReaderParams r;
        r.pDevice = &m_dev;
        r.pWindow = &m_window;
        r.hStopEvent = &m_stop;
        r.hRunEvent = &m_run;
        r.hAckEvent = &m_ack;
        r.pResultBlock = m_unused;
        r.pLivePacket = m_unused;
        r.pAnimalPacket = m_unused;
        r.pQueue = m_queue.get();
        CStatusParams s;
        s.pDevice = &m_dev;
        s.pWindow = &m_window;
        s.hPollEvent = &m_poll;
        s.hStopEvent = &m_stop;
        ASSERT_TRUE(m_threads.Start(r, s));
    }

    void Inject(const Bytes& packet) {
        m_mon->InjectPacket(packet);
        const int type = packet[0] & 0x0F;
        switch (type) {
        case PKT_LIVE:
        case PKT_ANIMAL:
        case PKT_ID_MENU:
            m_expected.push_back({type, packet});
            break;
        case PKT_DEV_VER:
            m_expected.push_back({type, Bytes(packet.begin() + 1, packet.end())});
            break;
        case PKT_RESULT_A:
        case PKT_RESULT_B:
        case PKT_RESULT_C:
            PlaceResultPart(packet.data(), packet.size(), m_block);
            m_parts |= type == PKT_RESULT_A   ? LINK_PART_A
                       : type == PKT_RESULT_B ? LINK_PART_B
                                              : LINK_PART_C;
            if (type == PKT_RESULT_C) {
                m_expected.push_back({type, Bytes(m_block, m_block + RESULT_BLOCK_SIZE), m_parts});
                m_parts = 0;
            }
            break;
        default:
            break; // dropped by the reader
        }
    }

    // Waits until count entries are queued (or a generous limit).
    bool WaitQueued(std::size_t count) {
        for (int i = 0; i < 2000 && m_queue->Size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_queue->Size() >= count;
    }

    // Takes every wake-up posted and the entries it finds, as the frame does; checks each
    // entry against the next one expected.
    void TakeAll() {
        while (auto m = m_window.Take(0)) {
            ASSERT_EQ(m->msg, WM_DEV_PACKETS);
            ++m_wakeUps;
            CLinkPacket e;
            while (m_queue->Take(e)) {
                Check(e);
            }
        }
    }
    void Check(const CLinkPacket& e) {
        ASSERT_LT(m_taken, m_expected.size()) << "an entry nobody sent";
        const CExpected& want = m_expected[m_taken++];
        ASSERT_EQ(e.type, want.type) << "entry " << m_taken - 1;
        switch (e.type) {
        case PKT_RESULT_C:
            EXPECT_EQ(e.parts, want.parts);
            EXPECT_EQ(Bytes(e.bytes, e.bytes + RESULT_BLOCK_SIZE), want.bytes);
            break;
        case PKT_DEV_VER:
            EXPECT_EQ(e.length, want.bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.bytes)),
                      std::string(want.bytes.begin(), want.bytes.end()));
            break;
        default:
            EXPECT_EQ(e.length, want.bytes.size());
            EXPECT_EQ(Bytes(e.bytes, e.bytes + want.bytes.size()), want.bytes);
            // zero past the bytes read, so that a short packet is not read as a longer one
            for (std::size_t i = want.bytes.size(); i < PACKET_SIZE; ++i) {
                EXPECT_EQ(e.bytes[i], 0) << "byte " << i;
            }
            break;
        }
    }

    CSimMonitor* m_mon = nullptr;
    CUsbDevice m_dev{m_backend};
    CMsgQueue m_window;
    CEvent m_stop{true, false}, m_run{true, false}, m_ack{true, false}, m_poll{true, false};
    std::uint8_t m_unused[RESULT_BLOCK_SIZE] = {}; // the buffers the queue replaces
    std::unique_ptr<CPacketQueue> m_queue;
    std::vector<CExpected> m_expected;
    std::uint8_t m_block[RESULT_BLOCK_SIZE] = {};
    std::uint8_t m_parts = 0;
    std::size_t m_taken = 0;
    int m_wakeUps = 0;
    // Last, so that it stops before the device and the queue go.
    CLinkThreads m_threads;
};

} // namespace

TEST_F(LinkQueue, EveryKindArrivesInTheOrderReadWithItsOwnBytesAndOneWakeUpForABurst) {
    Start();
    // Live packets around a result (its parts apart, one missing, a short part), versions,
    // short live packets, and kinds the frame never sees.
    int tag = 1;
    for (int round = 0; round < 12; ++round) {
        Inject(Live(tag++));
        Inject(Filled(PKT_RESULT_A, tag++));
        Inject(Live(tag++));
        if (round % 3 != 1) {
            Inject(Filled(PKT_RESULT_B, tag++, round % 2 == 0 ? PACKET_SIZE : 20));
        }
        Inject(Filled(9, tag++));
        Inject(Live(tag++));
        Inject(Filled(PKT_RESULT_C, tag++));
        Inject(Live(tag++)); // a result after its live packets, and live ones after it
        Inject(Version(tag++));
        Bytes shortLive = Live(tag++);
        shortLive.resize(20);
        Inject(shortLive);
    }
    ASSERT_TRUE(WaitQueued(m_expected.size()));
    TakeAll();
    EXPECT_EQ(m_taken, m_expected.size());
    // Nobody took anything while the reader read: the whole burst rode on one wake-up.
    EXPECT_EQ(m_wakeUps, 1);
    EXPECT_EQ(m_queue->WakeUps(), 1u);

    // Taken as they come, each packet after the frame found the queue empty wakes it again.
    for (int i = 0; i < 5; ++i) {
        Inject(Live(tag++));
        ASSERT_TRUE(WaitQueued(1));
        TakeAll();
    }
    EXPECT_EQ(m_taken, m_expected.size());
    EXPECT_EQ(m_wakeUps, 6);
}

TEST_F(LinkQueue, AnAnimalPacketAndIdMenuHoldTheReaderUntilTheFrameAnswers) {
    for (int type : {PKT_ANIMAL, PKT_ID_MENU}) {
        SCOPED_TRACE(type);
        Start();
        Inject(Live(1));
        Inject(Filled(type, 2));
        Inject(Live(3));
        Inject(Filled(PKT_RESULT_C, 4));
        ASSERT_TRUE(WaitQueued(2));
        // Held: what follows the animal packet is not read while the dialog is open, even
        // though the frame takes the entries before and after it.
        TakeAll();
        EXPECT_EQ(m_taken, 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(LINK_QUIET_MS));
        EXPECT_EQ(m_queue->Size(), 0u);
        EXPECT_EQ(m_mon->QueuedPackets(), 2u);
        m_ack.Set(); // the dialog closed
        ASSERT_TRUE(WaitQueued(2));
        TakeAll();
        EXPECT_EQ(m_taken, m_expected.size());
        // A stop while held ends the reader too.
        Inject(Filled(type, 5));
        ASSERT_TRUE(WaitQueued(1));
        m_threads.Stop();
        EXPECT_FALSE(m_threads.IsRunning());
        TakeAll();
        EXPECT_EQ(m_taken, m_expected.size());
        m_ack.Reset();
        m_expected.clear();
        m_taken = 0;
    }
}

TEST_F(LinkQueue, AFullQueueHoldsTheReaderAndLosesNothing) {
    Start(8);
    for (int tag = 0; tag < 60; ++tag) {
        Inject(tag % 10 == 9 ? Filled(PKT_RESULT_C, tag) : Live(tag));
    }
    ASSERT_TRUE(WaitQueued(8));
    std::this_thread::sleep_for(std::chrono::milliseconds(LINK_QUIET_MS));
    EXPECT_EQ(m_queue->Size(), 8u); // the reader waits for room, reading nothing more
    EXPECT_GE(m_mon->QueuedPackets(), 60u - 9u);
    // The frame takes a few at a time; the reader fills up behind it.
    while (m_taken < m_expected.size()) {
        CLinkPacket e;
        for (int i = 0; i < 3 && m_queue->Take(e); ++i) {
            Check(e);
        }
        if (m_taken < m_expected.size()) {
            ASSERT_TRUE(WaitQueued(std::min<std::size_t>(8, m_expected.size() - m_taken)));
        }
    }
    EXPECT_EQ(m_queue->Size(), 0u);
    // A stop while the reader waits for room ends it.
    for (int tag = 0; tag < 12; ++tag) {
        Inject(Live(tag));
    }
    ASSERT_TRUE(WaitQueued(8));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
}
