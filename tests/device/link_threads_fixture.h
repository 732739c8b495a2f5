#pragma once
// One open simulated monitor with the reader and status threads running against a message
// queue in the frame's place, and the frame's events and packet buffers.
#include <cstring>
#include <optional>

#include "device/link_threads.h"
#include "device/usb_device.h"
#include "link_frame.h"
#include "link_sim.h"
#include "platform/ids.h"
#include "platform/msg_queue.h"

// Generous: only a broken hand-off ever waits this long.
constexpr std::uint32_t LINK_WAIT_MS = 10000;
// How long "nothing happens" is watched for.
constexpr std::uint32_t LINK_QUIET_MS = 300;

class SimThreads : public SimLink {
protected:
    void SetUp() override {
        m_mon = &Add(1);
        ASSERT_TRUE(m_dev.openDevice(0x101));
        std::memset(m_live, 0xAA, sizeof m_live);
        std::memset(m_animal, 0xBB, sizeof m_animal);
        std::memset(m_block, 0xCC, sizeof m_block);
    }
    void TearDown() override { m_threads.Stop(); }

    void Start() {
        ASSERT_TRUE(StartLinkThreads(m_threads, m_dev, m_window, m_stop, m_run, m_ack, m_poll,
                                     m_block, m_live, m_animal));
    }
    std::optional<CPostedMsg> Next(std::uint32_t ms = LINK_WAIT_MS) { return m_window.Take(ms); }
    // The next message, which must be msg.
    bool Expect(UINT msg) {
        auto m = Next();
        if (!m) {
            ADD_FAILURE() << "no message, expected " << msg;
            return false;
        }
        EXPECT_EQ(m->msg, msg);
        m_last = *m;
        return m->msg == msg;
    }

    CSimMonitor* m_mon = nullptr;
    CUsbDevice m_dev{m_backend};
    CMsgQueue m_window;
    CEvent m_stop{true, false}, m_run{true, false}, m_ack{true, false}, m_poll{true, false};
    std::uint8_t m_live[PACKET_SIZE];
    std::uint8_t m_animal[PACKET_SIZE];
    std::uint8_t m_block[RESULT_BLOCK_SIZE];
    CPostedMsg m_last{};
    // Last, so that it stops before the device and the buffers go.
    CLinkThreads m_threads;
};
