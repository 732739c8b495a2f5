#pragma once
// A message target on std types only: posted messages wait in a queue until the owner
// takes them. It stands in for the frame where device threads are tested without Qt, and
// lets a test see what was posted, in order.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/messages.h"

struct CPostedMsg {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class CMsgQueue : public IMsgTarget {
public:
    bool PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Sent messages are recorded and answered by the handler, when one is set.
    LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetSendHandler(std::function<LRESULT(const CPostedMsg&)> handler);

    // Takes the oldest posted message, waiting up to timeoutMs for one.
    std::optional<CPostedMsg> Take(std::uint32_t timeoutMs);
    // Takes the oldest posted message with this number, dropping none of the others.
    std::optional<CPostedMsg> TakeMsg(UINT msg, std::uint32_t timeoutMs);
    std::size_t Pending() const;
    std::vector<CPostedMsg> Sent() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<CPostedMsg> m_posted;
    std::vector<CPostedMsg> m_sent;
    std::function<LRESULT(const CPostedMsg&)> m_sendHandler;
};
