#pragma once
// The live pane: the cuff pressure and the oscillation as two traces sweeping from left to
// right and wrapping at the right edge. Each packet's points are made (and the per-column
// caches filled) as the packet arrives; what is drawn into the backing image and shown is
// paced by the screen: everything that arrived since the last paint is drawn at once, at
// most once per display frame, with the same pixels as drawing each packet on its own.
// Steps of that backlog whose pixels later clear strips of the same backlog cover are left
// out, so that a frame draws about one sweep whatever the backlog. A full repaint redraws
// the sweep from the caches.
//
// Drawing happens at the screen's device pixels: on a high-density screen the traces have
// the screen's resolution, not steps of a logical pixel.
#include <QElapsedTimer>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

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

    // WM_WAVE_NEWDATA: takes the samples of the document's latest packet; they are drawn
    // at the next display frame (at once when not paced).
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

    // Paced (the default): new points wait for the next display frame. Not paced: each
    // packet is drawn and its strip repainted as it arrives (the way before pacing, kept
    // for the benchmarks' comparison).
    void SetPaced(bool paced);
    bool Paced() const { return m_bPaced; }
    // Draws what arrived since the last frame into the backing image and asks for the
    // repaint of what changed, as the display frame does. Returns the packets drawn.
    int DrawPending();
    // On (the default): a frame leaves out the queued steps whose pixels later queued clear
    // strips cover. Off: every queued step is drawn (kept for the benchmarks' comparison).
    void SetSkipOverdrawn(bool skip) { m_bSkipOverdrawn = skip; }
    // Queued drawing steps the last frame drew and left out as overdrawn.
    int LastFrameSteps() const { return m_lastFrameSteps; }
    int LastFrameSkipped() const { return m_lastFrameSkipped; }
    // Packets taken but not yet drawn into the backing image.
    int PendingPackets() const { return m_pendingPackets; }
    // Packets drawn into the backing image since the view was made, and frames that drew.
    long DrawnPackets() const { return m_drawnPackets; }
    long DrawnFrames() const { return m_drawnFrames; }
    // Packets that did not start where the one before ended: a new recording or sweep, a
    // resync, or a packet that never reached the pane.
    long Gaps() const { return m_gaps; }

    int Span() const { return m_span; }
    int NextCol() const { return m_nextCol; }
    int ReadPos() const { return m_readPos; }
    std::uint16_t CachedPress(int column) const;
    std::uint16_t CachedOsc(int column) const;
    // What the pane shows (the backing image), with every packet taken drawn into it.
    const QImage& Image();

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One step of a packet's drawing, as the packet would have drawn it on its own.
    struct CWaveOp {
        bool clear; // a background strip [left, right) of the full height, else points
        // Device pixel columns [left, right): the strip; for points, every column their
        // traces can touch.
        int left = 0;
        int right = 0;
        int first = 0; // points: index of the first in m_opPress / m_opOsc, and how many
        int count = 0;
        bool overdrawn = false; // left out of this frame: later strips cover its columns
    };

    LRESULT OnNewDataMsg(WPARAM, LPARAM);
    LRESULT OnResetMsg(WPARAM, LPARAM);
    LRESULT OnSettingsMsg(WPARAM, LPARAM);
    // Takes the client size when it changed to a drawable one: scales and backing image;
    // true when it did. A zero-sized pane keeps what it had.
    bool TakeSize();
    // TakeSize, and a full repaint when the size changed.
    void EnsureSize();
    // The sweep from the caches into the backing image; what was pending is in it.
    void DrawSweep();
    // Point k at column col from ring index m_readPos; the caches take the sample.
    void MakePoint(int k, int col, const std::int16_t* press, const std::int16_t* osc);
    // The points made so far (0..count-1) as one pending step.
    void QueuePoints(int count);
    void QueueClear(int left, int right);
    // Marks the pending steps whose columns the clear strips queued after them cover (a
    // strip is opaque and of the full height, so nothing of such a step would remain);
    // gives how many.
    int MarkOverdrawn();
    // Pending steps forgotten: a full repaint or a reset covers them.
    void DropPending();
    // At the next display frame, or now when not paced.
    void SchedulePending();
    // Background over [left, right) of the full height, clipped to the pane.
    void ClearStrip(QPainter& painter, int left, int right, QRect& dirty) const;
    void DrawPoints(QPainter& painter, const QPoint* press, const QPoint* osc, int count,
                    QRect& dirty) const;
    // A length of the pane's geometry (pixels of a logical pane) in device pixels.
    int Device(int logical) const;
    // Device rectangle to the pane's logical one, rounded outwards.
    QRect LogicalRect(const QRect& device) const;
    int FrameIntervalMs() const;

    CTenvraDoc& m_doc;
    IPaneCommands* m_commands;

    std::uint16_t m_cachePress[WAVE_COLUMNS] = {};
    std::uint16_t m_cacheOsc[WAVE_COLUMNS] = {};
    std::int16_t m_span = WAVE_COLUMNS;
    bool m_spanToggle = true;
    int m_pressBase = 0; // device pixels, as m_rect
    int m_oscBase = 0;
    qreal m_ratio = 1; // device pixels per pane pixel of the backing image
    QPoint m_ptPress[WAVE_COLUMNS + 1];
    QPoint m_ptOsc[WAVE_COLUMNS + 1];
    QRect m_rect; // the backing image's rectangle in device pixels
    QPen m_penPress;
    QPen m_penOsc;
    COLORREF m_backColor = 0xFFFFFF;
    int m_readPos = 0;
    int m_nextCol = -1;
    QImage m_image;

    bool m_bPaced = true;
    std::vector<CWaveOp> m_ops;
    std::vector<QPoint> m_opPress;
    std::vector<QPoint> m_opOsc;
    bool m_bSkipOverdrawn = true;
    std::vector<char> m_covered; // per device column, while marking overdrawn steps
    int m_lastFrameSteps = 0;
    int m_lastFrameSkipped = 0;
    int m_pendingPackets = 0;
    long m_drawnPackets = 0;
    long m_drawnFrames = 0;
    long m_gaps = 0;
    int m_packetEnd = -1; // ring index after the last packet taken
    QTimer m_frameTimer;
    QElapsedTimer m_sinceStart;
    qint64 m_lastFrameMs = -1000;
};
