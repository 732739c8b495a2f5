#pragma once
// The live pane: the cuff pressure and the oscillation as two traces sweeping from left to
// right and wrapping at the right edge. Each packet's points are drawn into a backing image
// and only the changed strip is repainted; a full repaint redraws the sweep from the
// per-column caches.
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QWidget>
#include <cstdint>

#include "platform/messages.h"
#include "views/wave_geometry.h"

class CTenvraDoc;
class IPaneCommands;

class CWaveView : public QWidget, public CMsgWindow {
public:
    // commands may be null (keys then do nothing). The pens come from the document's
    // preference store.
    CWaveView(CTenvraDoc& doc, IPaneCommands* commands, QWidget* parent = nullptr);
    ~CWaveView() override;

    // WM_WAVE_NEWDATA: draws the samples of the document's latest packet.
    void OnNewData();
    // WM_WAVE_RESET: background at once, both caches emptied; read position and next
    // column stay.
    void ResetSweep();
    // The SPD command: switches between the 2000- and 1000-sample sweep, then ResetSweep.
    void ToggleSpan();
    // WM_WAVE_SETTINGS: pens and background anew from the preferences, then a full repaint.
    void RebuildPens();
    // Full repaint from the caches into the backing image.
    void Redraw();

    int Span() const { return m_span; }
    int NextCol() const { return m_nextCol; }
    int ReadPos() const { return m_readPos; }
    std::uint16_t CachedPress(int column) const;
    std::uint16_t CachedOsc(int column) const;
    // What the pane shows (the backing image).
    const QImage& Image() const { return m_image; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LRESULT OnNewDataMsg(WPARAM, LPARAM);
    LRESULT OnResetMsg(WPARAM, LPARAM);
    LRESULT OnSettingsMsg(WPARAM, LPARAM);
    // Takes the client size when it changed to a drawable one: scales and backing image;
    // true when it did. A zero-sized pane keeps what it had.
    bool TakeSize();
    // TakeSize, and a full repaint when the size changed.
    void EnsureSize();
    // The sweep from the caches into the backing image.
    void DrawSweep();
    // Point k at column col from ring index m_readPos; the caches take the sample.
    void MakePoint(int k, int col, const std::int16_t* press, const std::int16_t* osc);
    // Background over [left, right) of the full height, clipped to the pane.
    void ClearStrip(QPainter& painter, int left, int right, QRect& dirty) const;
    void DrawPoints(QPainter& painter, int count, QRect& dirty) const;

    CTenvraDoc& m_doc;
    IPaneCommands* m_commands;

    std::uint16_t m_cachePress[WAVE_COLUMNS] = {};
    std::uint16_t m_cacheOsc[WAVE_COLUMNS] = {};
    std::int16_t m_span = WAVE_COLUMNS;
    bool m_spanToggle = true;
    int m_pressBase = 0;
    int m_oscBase = 0;
    QPoint m_ptPress[WAVE_COLUMNS];
    QPoint m_ptOsc[WAVE_COLUMNS];
    QRect m_rect;
    QPen m_penPress;
    QPen m_penOsc;
    COLORREF m_backColor = 0xFFFFFF;
    int m_readPos = 0;
    int m_nextCol = -1;
    QImage m_image;
};
