#pragma once
// The frame's side of the link, reduced to what the threads need: it owns the four link
// events and the three packet buffers, starts and stops the threads over an open device,
// and answers each posted message as the frame does (copy what it needs, then set the
// acknowledge or poll event).
#include <cstring>
#include <optional>
#include <string>

#include "device/link_threads.h"
#include "device/usb_device.h"
#include "platform/ids.h"
#include "platform/msg_queue.h"

// Starts the threads with the parameter blocks a frame fills in: both threads post to its
// window and share its stop event; the reader fills its three packet buffers.
inline bool StartLinkThreads(CLinkThreads& threads, CUsbDevice& device, IMsgTarget& window,
                             CEvent& stop, CEvent& run, CEvent& ack, CEvent& poll,
                             std::uint8_t* block, std::uint8_t* live, std::uint8_t* animal) {
    CReaderParams r;
    r.pDevice = &device;
    r.pWindow = &window;
    r.hStopEvent = &stop;
    r.hRunEvent = &run;
    r.hAckEvent = &ack;
    r.pResultBlock = block;
    r.pLivePacket = live;
    r.pAnimalPacket = animal;
    CStatusParams s;
    s.pDevice = &device;
    s.pWindow = &window;
    s.hPollEvent = &poll;
    s.hStopEvent = &stop;
    return threads.Start(r, s);
}

class CTestFrame {
public:
    bool Start(CUsbDevice& device) {
        if (!StartLinkThreads(threads, device, window, stop, run, ack, poll, block, live, animal)) {
            return false;
        }
        poll.Set(); // set-up done: the status thread may poll
        return true;
    }

    // Takes one message and answers it; nullopt when none came within timeoutMs.
    // Messages left unanswered on purpose: pass answer = false.
    std::optional<CPostedMsg> Pump(std::uint32_t timeoutMs, bool answer = true) {
        auto m = window.Take(timeoutMs);
        if (!m || !answer) {
            return m;
        }
        switch (m->msg) {
        case WM_DEV_WAVEPACKET:
            ++livePackets;
            if (DecodeLivePacket(live, PACKET_SIZE, lastLive) && lastLive.start) {
                ++recordings;
            }
            ack.Set();
            break;
        case WM_DEV_RESULTPACKET:
            DecodeResultBlock(block, lastResult);
            ++results;
            ack.Set();
            break;
        case WM_DEV_ANIMALPACKET:
        case WM_DEV_IDMENU:
            ++others;
            ack.Set();
            break;
        case WM_DEV_VERSION:
            version = reinterpret_cast<const char*>(m->wParam);
            ack.Set();
            break;
        case WM_DEV_STATUS:
            std::memcpy(status, reinterpret_cast<const std::uint8_t*>(m->wParam), sizeof status);
            ++statuses;
            poll.Set();
            break;
        case WM_USB_READERROR:
            ++readErrors;
            break;
        default:
            break;
        }
        return m;
    }

    CMsgQueue window;
    CEvent stop{true, false}, run{true, false}, ack{true, false}, poll{true, false};
    std::uint8_t live[PACKET_SIZE] = {};
    std::uint8_t animal[PACKET_SIZE] = {};
    std::uint8_t block[RESULT_BLOCK_SIZE] = {};
    std::uint8_t status[DEVICE_STATUS_SIZE] = {};

    int livePackets = 0, recordings = 0, results = 0, others = 0, statuses = 0, readErrors = 0;
    LivePacket lastLive;
    ResultBlock lastResult;
    std::string version;

    // Last, so that it stops before the events and buffers go.
    CLinkThreads threads;
};
