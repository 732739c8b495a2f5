#pragma once
// How long the user-interface thread stays in the program at a stretch, in real time: every
// Qt event it handles (through the application's notify), and every frame timer and command
// a test calls, count as the program's; the test's own work inside them (a modal dialog's
// scripted answer, which moves virtual time) is left out, as a real dialog's event loop
// would be idle there. Also the longest handling that took the link down (the stop of the
// link threads and the close of the device), found by a probe of the link.
#include <QApplication>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class CUiBlockMeter {
public:
    using Clock = std::chrono::steady_clock;
    enum class EKind { Program, Test };

    // Measures what runs in its lifetime as kind; a null meter measures nothing.
    class CScope {
    public:
        // what: a name for the figures ("timer 101"), taken only when a stretch begins.
        CScope(CUiBlockMeter* meter, EKind kind, const std::function<std::string()>& what = {})
            : m_meter(meter) {
            if (m_meter != nullptr) {
                m_meter->Push(kind, what);
            }
        }
        ~CScope() {
            if (m_meter != nullptr) {
                m_meter->Pop();
            }
        }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CUiBlockMeter* m_meter;
    };

    void Push(EKind kind, const std::function<std::string()>& what = {});
    void Pop();
    // True while a link is up; a program stretch that starts with it up and ends with it
    // down is a loss.
    void SetLinkProbe(std::function<bool()> linkUp) { m_linkUp = std::move(linkUp); }
    void Reset();

    double LongestBlockMs() const { return Ms(m_longestBlock); }
    // What the longest stretch began with.
    const std::string& LongestBlockWhat() const { return m_longestWhat; }
    double LongestLossMs() const { return Ms(m_longestLoss); }
    int Losses() const { return m_losses; }
    // The stretches longer than ms (the first few), with what each began with.
    struct CNote {
        double ms;
        std::string what;
    };
    void NoteOver(double ms) { m_noteOverMs = ms; }
    const std::vector<CNote>& Over() const { return m_over; }

private:
    struct CFrame {
        EKind kind;
        bool linkUp;
        Clock::time_point start;
        Clock::duration paused{}; // spent in the test's work inside this frame
    };
    static double Ms(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }
    bool InProgram() const { return !m_stack.empty() && m_stack.back().kind == EKind::Program; }
    bool LinkUp() const { return m_linkUp && m_linkUp(); }

    std::vector<CFrame> m_stack;
    void EndStretch(Clock::time_point now);

    Clock::time_point m_stretchStart;
    std::string m_stretchWhat;
    std::string m_longestWhat;
    Clock::duration m_longestBlock{};
    Clock::duration m_longestLoss{};
    int m_losses = 0;
    std::function<bool()> m_linkUp;
    static constexpr std::size_t kMaxNotes = 20;
    double m_noteOverMs = 1e300;
    std::vector<CNote> m_over;
};

// The test binary's application: measures every event handled on the user-interface thread.
class CMeteredApplication : public QApplication {
public:
    CMeteredApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
    CUiBlockMeter& Meter() { return m_meter; }
    // The running application's meter, or null when the application is not a metered one.
    static CUiBlockMeter* Find();

private:
    CUiBlockMeter m_meter;
};
