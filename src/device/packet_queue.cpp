/*
 * Passes packets from a reader to a frame through a ring of fixed size, with its state guarded by
 * one mutex. Push writes behind the last entry and Take reads at the head, so order is kept. A
 * flag records that a wake-up is on its way; Push raises it, and Take lowers it on finding the
 * ring empty.
 */
#include "device/packet_queue.h"

#include <chrono>

CPacketQueue::CPacketQueue(std::size_t capacity) : m_ring(capacity > 0 ? capacity : 1) {}

void CPacketQueue::SetWindow(IMsgTarget* window, UINT wakeMsg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pWindow = window;
    m_wakeMsg = wakeMsg;
}

bool CPacketQueue::Push(const CLinkPacket& packet, CEvent& stop) {
    IMsgTarget* wake = nullptr;
    UINT msg = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_count == m_ring.size()) {
            if (stop.IsSet()) {
                return false;
            }
            // Setting stop does not signal m_room here, so the wait runs in short slices and the
            // loop looks at stop again after each.
            m_room.wait_for(lock, std::chrono::milliseconds(LINK_QUEUE_STOP_POLL_MS));
        }
        // With 512 slots, head 510 and 3 entries, the packet goes into slot 1.
        m_ring[(m_head + m_count) % m_ring.size()] = packet;
        ++m_count;
        ++m_pushed;
        if (!m_bWakeComing && m_pWindow != nullptr) {
            m_bWakeComing = true;
            ++m_wakeUps;
            wake = m_pWindow;
            msg = m_wakeMsg;
        }
    }
    // Posted outside the lock: the frame may be taking entries meanwhile, which is
    // harmless (the wake-up then finds fewer, or none).
    if (wake != nullptr && !wake->PostMessage(msg, 0, 0)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWakeComing = false; // nobody will come for it; let the next packet try again
    }
    return true;
}

bool CPacketQueue::Take(CLinkPacket& out) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count == 0) {
            // Lowered under the lock that saw the ring empty; otherwise a Push in between could
            // leave its entry without a wake-up.
            m_bWakeComing = false;
            return false;
        }
        out = m_ring[m_head];
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
    }
    m_room.notify_one();
    return true;
}

void CPacketQueue::Rearm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWakeComing = false;
}

void CPacketQueue::Clear() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_head = 0;
        m_count = 0;
        m_bWakeComing = false;
    }
    m_room.notify_all();
}

std::size_t CPacketQueue::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::uint64_t CPacketQueue::Pushed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushed;
}

std::uint64_t CPacketQueue::WakeUps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wakeUps;
}
