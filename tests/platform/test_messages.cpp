/*
 * Checks how messages get from PostMessage and SendMessage to a window's handlers. The probe
 * window looks each message up in a table and records its number, its wParam and the thread it ran
 * on. Posted messages wait until the test pumps the Qt event loop, while sent ones are handled
 * before the call returns. The last test pins the message numbers themselves.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/ids.h"
#include "platform/messages.h"

namespace {

class CProbeWindow : public CMsgWindow {
public:
    // Both vectors grow together in Record, so index i means the same message in each. They have
    // no lock, as the handlers are expected on the test's own thread.
    std::vector<std::pair<UINT, WPARAM>> m_seen;
    std::vector<std::thread::id> m_threads;

    LRESULT OnWave(WPARAM w, LPARAM) {
        Record(WM_DEV_WAVEPACKET, w);
        return 1;
    }
    LRESULT OnResult(WPARAM w, LPARAM) {
        Record(WM_DEV_RESULTPACKET, w);
        return 2;
    }

protected:
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
        static const CMsgEntry<CProbeWindow> table[] = {
            {WM_DEV_WAVEPACKET, &CProbeWindow::OnWave},
            {WM_DEV_RESULTPACKET, &CProbeWindow::OnResult},
        };
        // Stays 0 when no row matches, which is the answer the unlisted WM_ENUM_DEVICE gets below.
        LRESULT result = 0;
        DispatchMsg(this, table, msg, w, l, result);
        return result;
    }

private:
    void Record(UINT msg, WPARAM w) {
        m_seen.emplace_back(msg, w);
        m_threads.push_back(std::this_thread::get_id());
    }
};

} // namespace

TEST(Messages, PostedFromAWorkerReachTheTableHandlerOnTheUiThreadInOrder) {
    CProbeWindow window;
    constexpr int kCount = 200;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            // The wParam carries the sequence number, and 0, 3, 6 and so on use the other message,
            // so order is checked across both kinds.
            window.PostMessage(i % 3 == 0 ? WM_DEV_RESULTPACKET : WM_DEV_WAVEPACKET,
                               static_cast<WPARAM>(i), 0);
        }
        window.PostMessage(WM_USB_READERROR, 0, 0); // no row: ignored
    });
    // All posts are queued before the first is pumped.
    worker.join();
    QElapsedTimer timer;
    timer.start();
    while (window.m_seen.size() < kCount && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
    }
    // Must stop the test on a short count, or the loop below would index past the end.
    ASSERT_EQ(window.m_seen.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(window.m_seen[i].second, static_cast<WPARAM>(i));
        EXPECT_EQ(window.m_seen[i].first, i % 3 == 0 ? WM_DEV_RESULTPACKET : WM_DEV_WAVEPACKET);
        EXPECT_EQ(window.m_threads[i], std::this_thread::get_id());
    }
}

TEST(Messages, SendRunsTheHandlerAtOnceAndReturnsItsResult) {
    CProbeWindow window;
    EXPECT_EQ(window.SendMessage(WM_DEV_RESULTPACKET, 7, 0), 2);
    ASSERT_EQ(window.m_seen.size(), 1u);
    EXPECT_EQ(window.SendMessage(WM_ENUM_DEVICE, 0, 0), 0);
    EXPECT_EQ(window.m_seen.size(), 1u);
}

TEST(Messages, CatalogueKeepsItsNumbers) {
    EXPECT_EQ(WM_DEV_WAVEPACKET, 1125u);
    EXPECT_EQ(WM_DEV_VERSION, 1142u);
    EXPECT_EQ(WM_DEV_STATECHANGE, 1148u);
    EXPECT_EQ(WM_SELECT_DEVICE, 1174u);
    EXPECT_EQ(WM_ENUM_DEVICE, 1175u);
    EXPECT_EQ(WM_WAVE_RESET, 1144u);
}
