#pragma once
// The narrow pane at the top left: the live pulse rate, pressures, heater temperature and
// SENSE level, and the last result, in large fixed-pitch text. A paint draws the whole
// layout of the monitor's state; the update messages redraw single lines in place.
//
// The line updates are paced by the screen: each is kept until the next paint, which draws
// the latest of every line in the order they came, with the pixels of drawing each update
// at once. A line whose texts are what the pane already shows there is not drawn again (a
// line's fill covers every pixel its texts touch, so drawing it again changes nothing). For
// the same reason a line's pixels depend on its texts alone: the last few drawn are kept and
// copied back when the same texts come again (a pulse rate moves among a few values).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "device/control_records.h"
#include "platform/messages.h"
#include "views/info_layout.h"

class CTenvraDoc;
class IDeviceStateSource;
class IPaneCommands;
class IPaneMouse;

// The pane's three fonts: "Courier New" where installed, else the installed fixed-pitch
// family.
QFont InfoFontOf(CInfoFont font);

class CInformationView : public QWidget, public CMsgWindow {
public:
    // Any of the interfaces may be null: no state source draws the no-device layout.
    CInformationView(CTenvraDoc& doc, IDeviceStateSource* state, IPaneCommands* commands,
                     IPaneMouse* mouse, QWidget* parent = nullptr);
    ~CInformationView() override;

    // The whole layout is drawn anew, for the monitor's state as last read, at the next
    // paint (what invalidating the pane means).
    void Invalidate();
    // WM_INFO_RESULT: the result layout at once.
    void ShowResult();
    // WM_INFO_PULSERATE, WM_INFO_SENSE, WM_INFO_PRESSURE, WM_INFO_TEMPERATURE: one line.
    void ShowPulseRate(std::int16_t rate, int deviceState);
    void ShowSense(int sense);
    void ShowPressure(int mmHg);
    void ShowTemperature(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]);

    // Paced (the default): line updates wait for the next paint. Not paced: each is drawn
    // and its strip repainted as it comes (the way before pacing, for the benchmarks).
    void SetPaced(bool paced);
    // Line updates taken and not yet drawn into the backing image.
    int PendingLines() const { return static_cast<int>(m_pending.size()); }
    // Line updates drawn into the backing image, and those left out as already shown.
    long DrawnLines() const { return m_drawnLines; }
    long SkippedLines() const { return m_skippedLines; }

    // What the pane shows (the backing image), after any pending layout is drawn.
    const QImage& Image();
    CInfoLines Lines() const { return m_lines; }

    QSize sizeHint() const override;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The lines a single update redraws, each over its own strip.
    enum class CLine { PulseRate, Pressure, Sense, Temperature, Count };
    struct CLineState {
        QRect strip;                        // filled with the background before the texts
        std::vector<CInfoText> texts;       // the latest update's, kept until drawn
        std::vector<CInfoText> shown;       // what the strip shows now
        bool shownValid = false;            // nothing else has drawn over the strip since
    };

    LRESULT OnResultMsg(WPARAM, LPARAM);
    LRESULT OnPulseRateMsg(WPARAM, LPARAM);
    LRESULT OnSenseMsg(WPARAM, LPARAM);
    LRESULT OnPressureMsg(WPARAM, LPARAM);
    LRESULT OnTemperatureMsg(WPARAM, LPARAM);

    CInfoValues Values() const;
    // The whole layout into the backing image (the caller repaints).
    void DrawLayout(CInfoLayoutKind kind);
    void DrawTexts(const std::vector<CInfoText>& texts);
    // The background over a strip of the pane (the caller repaints).
    void FillStrip(const QRect& strip);
    void EnsureImage();
    // A line's update: drawn now when not paced, else kept for the next paint.
    void TakeLine(CLine line, QRect strip, std::vector<CInfoText> texts);
    // The kept updates into the backing image, in the order they came.
    void DrawPendingLines();
    // The layout was drawn anew or will be: what the lines showed and kept is covered.
    void ForgetLines();
    CLineState& State(CLine line) { return m_lineState[static_cast<int>(line)]; }
    // A line drawn before: its strip's device pixels for those texts.
    struct CLinePicture {
        CLine line;
        QRect strip;
        std::vector<CInfoText> texts;
        QImage pixels;
    };
    // The strip and texts of state drawn into the backing image, from a kept picture when
    // there is one.
    void DrawLine(CLine line, const CLineState& state);

    CTenvraDoc& m_doc;
    IDeviceStateSource* m_state;
    IPaneCommands* m_commands;
    IPaneMouse* m_mouse;
    QFont m_fontLarge;
    QFont m_fontMedium;
    QFont m_fontSmall;
    // The grey is the pane's own, so its text is too: a desktop theme's text colour (light
    // under a dark theme) would vanish on it.
    const QColor m_backColor{240, 240, 240};
    const QColor m_textColor{0, 0, 0};
    const QColor m_highlightColor{255, 0, 0};
    CInfoLines m_lines{};
    int m_largeHeight = 0; // text height plus external leading
    int m_mediumHeight = 0;
    bool m_layoutPending = true;
    QImage m_image;

    bool m_bPaced = true;
    CLineState m_lineState[static_cast<int>(CLine::Count)];
    std::vector<CLine> m_pending; // each line once, in the order of its latest update
    std::vector<CLinePicture> m_pictures; // the most recently used last
    long m_drawnLines = 0;
    long m_skippedLines = 0;
};
