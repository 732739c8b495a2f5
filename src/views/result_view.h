#pragma once
// The pane shown in place of the wave pane after a measurement: the whole recording
// compressed to the pane's width, and for a good result the monitor's pulse marks, its two
// pressure markers and the envelope of the program's own analysis.
#include <QPen>
#include <QWidget>
#include <functional>

#include "platform/types.h"
#include "views/recording_picture.h"

class COscAnalysis;
class CTenvraDoc;
class IPaneCommands;
class IPaneMouse;
class QPainter;

class CResultView : public QWidget {
public:
    // The analysis belongs to the program and outlives the view. commands and mouse may be
    // null.
    CResultView(CTenvraDoc& doc, COscAnalysis& analysis, IPaneCommands* commands,
                IPaneMouse* mouse, QWidget* parent = nullptr);

    // Runs the analysis on the document's snapshot and the result's error code; repaints.
    void Analyze();
    // Trace pens and background anew from the preferences; repaints.
    void RebuildPens();
    // The whole pane, into any painter (the paint event, tests and benchmarks); ratio as
    // DrawRecording's, for width and height in device pixels.
    void Draw(QPainter& painter, int width, int height, qreal ratio = 1) const;
    // The context menu's "Save Picture..." calls handler (none: the menu is not offered).
    void SetSavePictureHandler(std::function<void()> handler) {
        m_onSavePicture = std::move(handler);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CTenvraDoc& m_doc;
    COscAnalysis& m_analysis;
    IPaneCommands* m_commands;
    IPaneMouse* m_mouse;
    CRecordingPens m_pens;
    std::function<void()> m_onSavePicture;
};
