#pragma once
// The reader and status threads of an open monitor, and their start and stop.
//
// The reader is the only reader of the IN pipe. It puts each packet into the buffer of its
// type (the frame's live packet, result block and animal packet, handed in as plain bytes),
// posts the packet's message to the frame and, for the packets the frame must take, waits
// until the frame sets the acknowledge event (or stop is set): a buffer is never written
// while the frame reads it. Its messages:
//   PKT_LIVE      -> WM_DEV_WAVEPACKET      buffer: live packet (zero-filled, then the bytes)
//   PKT_RESULT_C  -> WM_DEV_RESULTPACKET    buffer: result block (A and B placed silently),
//                                           lParam: the parts (LINK_PART_*) placed since the
//                                           previous part C, C included
//   PKT_ANIMAL    -> WM_DEV_ANIMALPACKET    buffer: animal packet
//   PKT_DEV_VER   -> WM_DEV_VERSION         wParam: the reader's zero-terminated text,
//                                           lParam: bytes read - 1; waits 5000 ms at most
//   PKT_ID_MENU   -> WM_DEV_IDMENU          the frame shows "ID_MENU", then acknowledges
//   link lost     -> WM_USB_READERROR       the reader has ended
// The status thread polls getStatus whenever the frame has set the poll event (it resets
// it before each poll), posts WM_DEV_STATUS with its own 7-byte record, and sleeps 500 ms;
// a poll that fails is tried again 500 ms later without waiting for the poll event.
//
// With a packet queue (pQueue) the reader does not wait for the frame after each packet: it
// appends a copy of each packet the frame must take to the queue, which wakes the frame once
// for a burst (packet_queue.h), and reads on. It still waits for the frame after an animal
// packet and after "ID_MENU", exactly as above: the frame holds it there while the Animal
// dialog is open. Without a queue, every packet is handed over as listed above.
//
// The frame owns the events and the buffers, and keeps one CLinkThreads for its whole life:
// the version text and the status record that messages point to live in this object.
// Everything here is std-only. Thread priorities
// are left as they are (raising them needs privileges here).
#include <cstddef>
#include <cstdint>
#include <thread>

#include "device/control_records.h"
#include "device/packet_queue.h"
#include "device/packets.h"
#include "platform/events.h"
#include "platform/messages.h"

class CUsbDevice;

struct CReaderParams {
    CUsbDevice* pDevice = nullptr;
    IMsgTarget* pWindow = nullptr;
    CEvent* hStopEvent = nullptr;
    CEvent* hRunEvent = nullptr;
    CEvent* hAckEvent = nullptr;
    WPARAM msgParam = 0;                   // wParam of the packet messages
    std::uint8_t* pResultBlock = nullptr;  // RESULT_BLOCK_SIZE bytes
    std::uint8_t* pLivePacket = nullptr;   // PACKET_SIZE bytes
    std::uint8_t* pAnimalPacket = nullptr; // PACKET_SIZE bytes
    // When given, the bytes read into the live and animal buffers, so that a short transfer
    // is decoded as short (a pair count beyond the bytes read is cut to what arrived).
    std::size_t* pLiveLength = nullptr;
    std::size_t* pAnimalLength = nullptr;
    // When given, packets go through it instead of the three buffers (and no message but
    // the queue's wake-up, WM_USB_READERROR and nothing else is posted by the reader).
    CPacketQueue* pQueue = nullptr;
};

struct CStatusParams {
    CUsbDevice* pDevice = nullptr;
    IMsgTarget* pWindow = nullptr;
    CEvent* hPollEvent = nullptr;
    CEvent* hStopEvent = nullptr;
};

constexpr std::uint32_t LINK_VERSION_ACK_WAIT_MS = 5000;
constexpr std::uint32_t LINK_POLL_INTERVAL_MS = 500;
// How often the stop repeats its cancel of the reader's read, and of the status thread's
// control transfer, until the thread has ended.
constexpr std::uint32_t LINK_CANCEL_REPEAT_MS = 10;

class CLinkThreads {
public:
    CLinkThreads() = default;
    CLinkThreads(const CLinkThreads&) = delete;
    CLinkThreads& operator=(const CLinkThreads&) = delete;
    // Stops the threads if they still run.
    ~CLinkThreads();

    // Resets the stop event, starts both threads and sets the run event. Does nothing (false)
    // while a reader exists or without a device.
    bool Start(const CReaderParams& reader, const CStatusParams& status);
    // The stop procedure: sets the stop event, cancels a pending read and a status poll the
    // monitor does not answer, joins both threads and logs "stop thread! ". Harmless when
    // nothing runs. The stop event stays set.
    void Stop();
    bool IsRunning() const { return m_reader.joinable() || m_status.joinable(); }

private:
    void ReaderMain();
    void ReaderLoop();
    // Resets the acknowledge event, posts msg and waits for the frame (or stop).
    void HandOver(UINT msg, WPARAM wParam, LPARAM lParam, std::uint32_t waitMs);
    // The n bytes of m_packet into a frame buffer (zero-filled first), and n into *length
    // when given.
    void CopyOut(std::uint8_t* buffer, std::size_t* length, std::size_t n);
    // The packet of n bytes into the queue; holds: then waits for the frame as HandOver.
    void Queue(int type, std::size_t n, bool holds);
    void StatusMain();
    void StatusLoop();

    CReaderParams m_rp;
    CStatusParams m_sp;
    std::thread m_reader;
    std::thread m_status;
    // The reader's own buffers: the packet being read and the version text handed over.
    std::uint8_t m_packet[PACKET_SIZE] = {};
    char m_version[PACKET_SIZE] = {};
    // With a queue: the result block as its parts arrive, and which arrived since part C.
    std::uint8_t m_block[RESULT_BLOCK_SIZE] = {};
    std::uint8_t m_blockParts = 0;
    CLinkPacket m_entry;
    // The status thread's record.
    std::uint8_t m_record[DEVICE_STATUS_SIZE] = {};
    // Set by each thread as its last step, so that the stop can repeat its cancel until then.
    CEvent m_hReaderEnded{true, false};
    CEvent m_hStatusEnded{true, false};
};
