#pragma once
// The narrow pane at the top left: the live pulse rate, pressures, heater temperature and
// SENSE level, and the last result, in large fixed-pitch text. A paint draws the whole
// layout of the monitor's state; the update messages redraw single lines in place.
#include <QColor>
#include <QFont>
#include <QImage>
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
    LRESULT OnResultMsg(WPARAM, LPARAM);
    LRESULT OnPulseRateMsg(WPARAM, LPARAM);
    LRESULT OnSenseMsg(WPARAM, LPARAM);
    LRESULT OnPressureMsg(WPARAM, LPARAM);
    LRESULT OnTemperatureMsg(WPARAM, LPARAM);

    CInfoValues Values() const;
    // The whole layout into the backing image (the caller repaints).
    void DrawLayout(CInfoLayoutKind kind);
    void DrawTexts(const std::vector<CInfoText>& texts);
    void FillStrip(int y, int height);
    void EnsureImage();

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
};
