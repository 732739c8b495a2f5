/*
 * Keeps posted and sent messages in two separate lists behind one mutex. PostMessage appends and
 * wakes the waiting threads, and Take and TakeMsg remove; SendMessage records the message and runs
 * the handler at once on the caller's thread, giving 0 when none is set.
 */
#include "platform/msg_queue.h"

#include <chrono>

bool CMsgQueue::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back({msg, wParam, lParam});
    }
    m_cond.notify_all();
    return true;
}

LRESULT CMsgQueue::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    std::function<LRESULT(const CPostedMsg&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back({msg, wParam, lParam});
        // Copied under the lock but called after it is released, so the handler may itself use
        // this queue without deadlock.
        handler = m_sendHandler;
    }
    return handler ? handler({msg, wParam, lParam}) : 0;
}

void CMsgQueue::SetSendHandler(std::function<LRESULT(const CPostedMsg&)> handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendHandler = std::move(handler);
}

std::optional<CPostedMsg> CMsgQueue::Take(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !m_posted.empty(); })) {
        return std::nullopt;
    }
    CPostedMsg m = m_posted.front();
    m_posted.pop_front();
    return m;
}

std::optional<CPostedMsg> CMsgQueue::TakeMsg(UINT msg, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<CPostedMsg> found;
    // The predicate does the taking, under the mutex. It runs once before any waiting, so a
    // timeout of 0 still finds a message already queued.
    m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
            if (it->msg == msg) {
                found = *it;
                m_posted.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::size_t CMsgQueue::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted.size();
}

std::vector<CPostedMsg> CMsgQueue::Sent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}
