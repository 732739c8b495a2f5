#pragma once
// The reader's packets on their way to the frame, in the order they were read.
//
// The reader appends a copy of each packet the frame must take; the frame takes them one by
// one on the user-interface thread. A wake-up message is posted only when the frame has no
// wake-up coming: the first packet after the frame found the queue empty posts one, the
// packets that follow before the frame looks again ride on it. So a burst of packets costs
// the user-interface thread one wake-up, not one per packet, and the reader never waits for
// the frame's drawing. Each entry carries its own bytes: nothing the frame reads is
// written meanwhile.
//
// The queue holds a fixed number of entries; when the frame falls that far behind, the
// reader waits for room (or the stop event) before it reads on, so nothing is dropped.
// Everything here is std-only, for the thread sanitizer.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/packets.h"
#include "platform/events.h"
#include "platform/messages.h"

// Entries: 20 s at the monitor's own 25 packets a second, 50 ms at the bulk pipe's limit.
constexpr std::size_t LINK_QUEUE_CAPACITY = 512;
// How often a reader waiting for room looks at the stop event.
constexpr std::uint32_t LINK_QUEUE_STOP_POLL_MS = 10;

// Bit of CLinkPacket::parts for each part of the result block.
constexpr std::uint8_t LINK_PART_A = 1;
constexpr std::uint8_t LINK_PART_B = 2;
constexpr std::uint8_t LINK_PART_C = 4;

struct CLinkPacket {
    // PKT_LIVE, PKT_RESULT_C, PKT_ANIMAL, PKT_DEV_VER or PKT_ID_MENU.
    std::uint8_t type = 0;
    // PKT_RESULT_C: the parts of the block that arrived since the previous part C.
    std::uint8_t parts = 0;
    // PKT_LIVE, PKT_ANIMAL: the bytes read; PKT_DEV_VER: the text's length.
    std::uint16_t length = 0;
    // PKT_LIVE, PKT_ANIMAL: the packet, zero past its length; PKT_RESULT_C: the block, its
    // parts as they last arrived; PKT_DEV_VER: the text, zero-terminated.
    std::uint8_t bytes[RESULT_BLOCK_SIZE + 2] = {};
};

class CPacketQueue {
public:
    explicit CPacketQueue(std::size_t capacity = LINK_QUEUE_CAPACITY);
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;

    // Where the wake-up goes, and as which message (wParam and lParam 0). Set before the
    // reader starts.
    void SetWindow(IMsgTarget* window, UINT wakeMsg);

    // Reader: appends packet, waiting while the queue is full until there is room (false,
    // nothing appended, once stop is set). Posts the wake-up when none is coming.
    bool Push(const CLinkPacket& packet, CEvent& stop);

    // Frame: the oldest entry into out; false when the queue is empty, and then the next
    // Push posts a wake-up again.
    bool Take(CLinkPacket& out);
    // Frame: the next Push posts a wake-up even though the frame has not yet found the
    // queue empty. For a handler that may run a modal loop: the loop then takes what
    // arrives meanwhile, in order, as it took every posted message.
    void Rearm();
    // Frame, with no reader running: forgets what is queued.
    void Clear();

    std::size_t Size() const;
    // Since construction: entries appended, and wake-ups posted.
    std::uint64_t Pushed() const;
    std::uint64_t WakeUps() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::vector<CLinkPacket> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    bool m_bWakeComing = false;
    IMsgTarget* m_pWindow = nullptr;
    UINT m_wakeMsg = 0;
    std::uint64_t m_pushed = 0;
    std::uint64_t m_wakeUps = 0;
};
