#include "device/link_threads.h"

#include <chrono>
#include <cstring>

#include "device/usb_device.h"
#include "platform/debug_log.h"
#include "platform/ids.h"

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// While the frame keeps up it acknowledges a packet within tens of microseconds: looking for
// the acknowledgement that long before blocking spares both threads a wake-up per packet.
// At the monitor's own rate it costs at most that much processor time a packet.
constexpr std::chrono::microseconds LINK_ACK_SPIN{100};

} // namespace

CLinkThreads::~CLinkThreads() {
    if (IsRunning()) {
        Stop();
    }
}

bool CLinkThreads::Start(const CReaderParams& reader, const CStatusParams& status) {
    if (m_reader.joinable() || reader.pDevice == nullptr) {
        return false;
    }
    // A status thread left from a reader that could not start is joined first.
    if (m_status.joinable()) {
        m_status.join();
    }
    m_rp = reader;
    m_sp = status;
    m_rp.hStopEvent->Reset();
    m_hReaderEnded.Reset();
    m_hStatusEnded.Reset();
    m_blockParts = 0;
    m_reader = std::thread(&CLinkThreads::ReaderMain, this);
    m_status = std::thread(&CLinkThreads::StatusMain, this);
    m_rp.hRunEvent->Set();
    return true;
}

void CLinkThreads::Stop() {
    if (m_rp.hStopEvent != nullptr) {
        m_rp.hStopEvent->Set();
    }
    if (m_sp.hStopEvent != nullptr && m_sp.hStopEvent != m_rp.hStopEvent) {
        m_sp.hStopEvent->Set();
    }
    if (m_reader.joinable()) {
        // Cancelling the read ends its wait now. A cancel that lands just before the reader
        // enters its read is missed by that read, so it is repeated until the reader is gone.
        do {
            m_rp.pDevice->cancelRead();
        } while (m_hReaderEnded.Wait(LINK_CANCEL_REPEAT_MS) != WAIT_OBJECT_0);
        m_reader.join();
    }
    if (m_status.joinable()) {
        // A poll the monitor does not answer would hold the join for the transfer limit, so
        // its transfer is cancelled, again and again until the thread is gone (a cancel that
        // lands before the transfer begins is missed by it).
        while (m_hStatusEnded.Wait(LINK_CANCEL_REPEAT_MS) != WAIT_OBJECT_0) {
            if (m_sp.pDevice != nullptr) {
                m_sp.pDevice->cancelTransfers();
            }
        }
        m_status.join();
    }
    CDebugLog::Write('N', 'P', "stop thread! ");
}

void CLinkThreads::HandOver(UINT msg, WPARAM wParam, LPARAM lParam, std::uint32_t waitMs) {
    // Only an acknowledgement of this message may end the wait.
    m_rp.hAckEvent->Reset();
    // A message that could not be queued will never be acknowledged.
    if (!m_rp.pWindow->PostMessage(msg, wParam, lParam)) {
        return;
    }
    CEvent::WaitForAny({m_rp.hStopEvent, m_rp.hAckEvent}, waitMs, LINK_ACK_SPIN);
}

void CLinkThreads::CopyOut(std::uint8_t* buffer, std::size_t* length, std::size_t n) {
    std::memset(buffer, 0, PACKET_SIZE);
    std::memcpy(buffer, m_packet, n);
    if (length) {
        *length = n;
    }
}

void CLinkThreads::Queue(int type, std::size_t n, bool holds) {
    CLinkPacket& e = m_entry;
    e.type = static_cast<std::uint8_t>(type);
    e.parts = 0;
    e.length = 0;
    std::memset(e.bytes, 0, sizeof e.bytes);
    switch (type) {
    case PKT_RESULT_C:
        e.parts = m_blockParts;
        std::memcpy(e.bytes, m_block, RESULT_BLOCK_SIZE);
        m_blockParts = 0;
        break;
    case PKT_DEV_VER:
        e.length = static_cast<std::uint16_t>(n - 1);
        std::memcpy(e.bytes, m_packet + 1, n - 1);
        break;
    default:
        e.length = static_cast<std::uint16_t>(n);
        std::memcpy(e.bytes, m_packet, n);
        break;
    }
    if (holds) {
        // Only the frame's answer to this packet may end the wait.
        m_rp.hAckEvent->Reset();
    }
    if (!m_rp.pQueue->Push(e, *m_rp.hStopEvent) || !holds) {
        return;
    }
    CEvent::WaitForAny({m_rp.hStopEvent, m_rp.hAckEvent}, INFINITE);
}

void CLinkThreads::ReaderMain() {
    try {
        ReaderLoop();
    } catch (...) {
        // The reader is gone; the frame must not go on showing a live link.
        try {
            m_rp.pWindow->PostMessage(WM_USB_READERROR, 0, 0);
        } catch (...) {
        }
    }
    m_hReaderEnded.Set();
}

void CLinkThreads::ReaderLoop() {
    for (;;) {
        if (CEvent::WaitForAny({m_rp.hStopEvent, m_rp.hRunEvent}, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
        std::memset(m_packet, 0, sizeof m_packet);
        std::size_t n = 0;
        int r = m_rp.pDevice->readPacket(m_packet, sizeof m_packet, &n);
        if (r == USB_READ_LOST) {
            m_rp.pWindow->PostMessage(WM_USB_READERROR, 0, 0);
            return;
        }
        if (r == USB_READ_NOTHING) {
            SleepMs(2);
            continue;
        }
        if (n == 0) {
            continue;
        }
        if (m_rp.pQueue != nullptr) {
            const int type = PacketType(m_packet, n);
            switch (type) {
            case PKT_RESULT_A:
            case PKT_RESULT_B:
            case PKT_RESULT_C:
                PlaceResultPart(m_packet, n, m_block);
                m_blockParts |= type == PKT_RESULT_A   ? LINK_PART_A
                                : type == PKT_RESULT_B ? LINK_PART_B
                                                       : LINK_PART_C;
                if (type == PKT_RESULT_C) {
                    Queue(type, n, false);
                }
                break;
            case PKT_LIVE:
            case PKT_DEV_VER:
                Queue(type, n, false);
                break;
            case PKT_ANIMAL:
            case PKT_ID_MENU:
                Queue(type, n, true);
                break;
            default:
                break; // types 8 to 14: not for us
            }
            continue;
        }
        switch (PacketType(m_packet, n)) {
        case PKT_ID_MENU:
            HandOver(WM_DEV_IDMENU, m_rp.msgParam, 0, INFINITE);
            break;
        case PKT_RESULT_A:
        case PKT_RESULT_B:
            // Nothing reads the block before part C's message.
            PlaceResultPart(m_packet, n, m_rp.pResultBlock);
            m_blockParts |= PacketType(m_packet, n) == PKT_RESULT_A ? LINK_PART_A : LINK_PART_B;
            break;
        case PKT_RESULT_C: {
            PlaceResultPart(m_packet, n, m_rp.pResultBlock);
            const auto parts = static_cast<LPARAM>(m_blockParts | LINK_PART_C);
            m_blockParts = 0;
            HandOver(WM_DEV_RESULTPACKET, m_rp.msgParam, parts, INFINITE);
            break;
        }
        case PKT_LIVE:
            CopyOut(m_rp.pLivePacket, m_rp.pLiveLength, n);
            HandOver(WM_DEV_WAVEPACKET, m_rp.msgParam, 0, INFINITE);
            break;
        case PKT_ANIMAL:
            CopyOut(m_rp.pAnimalPacket, m_rp.pAnimalLength, n);
            HandOver(WM_DEV_ANIMALPACKET, m_rp.msgParam, 0, INFINITE);
            break;
        case PKT_DEV_VER:
            std::memset(m_version, 0, sizeof m_version);
            std::memcpy(m_version, m_packet + 1, n - 1);
            HandOver(WM_DEV_VERSION, reinterpret_cast<WPARAM>(m_version),
                     static_cast<LPARAM>(n - 1), LINK_VERSION_ACK_WAIT_MS);
            break;
        default:
            break; // types 8 to 14: not for us
        }
    }
}

void CLinkThreads::StatusMain() {
    try {
        StatusLoop();
    } catch (...) {
    }
    m_hStatusEnded.Set();
}

void CLinkThreads::StatusLoop() {
    bool retry = false;
    for (;;) {
        if (!retry &&
            CEvent::WaitForAny({m_sp.hStopEvent, m_sp.hPollEvent}, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
        if (m_sp.pDevice == nullptr) {
            return;
        }
        m_sp.hPollEvent->Reset();
        bool ok = m_sp.pDevice->getStatus(m_record);
        SleepMs(2);
        if (ok) {
            m_sp.pWindow->PostMessage(WM_DEV_STATUS, reinterpret_cast<WPARAM>(m_record), 0);
            SleepMs(2);
        }
        // A failed poll posts nothing, so no poll event would come back for it: try
        // again after the interval instead of leaving the heater display stale.
        retry = !ok;
        if (m_sp.hStopEvent->Wait(LINK_POLL_INTERVAL_MS) == WAIT_OBJECT_0) {
            return;
        }
    }
}
