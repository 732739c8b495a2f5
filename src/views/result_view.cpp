#include "views/result_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "views/pane_host.h"
#include "views/pane_keys.h"
#include "views/pane_pens.h"
#include "views/pane_rects.h"
#include "views/result_geometry.h"

namespace {

QPen MarkPen(int r, int g, int b) {
    QPen pen(QColor(r, g, b));
    pen.setWidth(1);
    return pen;
}

void DrawStrokes(QPainter& painter, const std::vector<CStroke>& strokes, int (*y)(int, int),
                 int scale) {
    for (const CStroke& s : strokes) {
        painter.drawLine(s.x, y(s.lo, scale), s.x, y(s.hi, scale) - 1);
    }
}

// Black ticks, as drawn by default, vanish on a dark background: there they are light.
QColor TickColor(COLORREF back) {
    const QColor c = ColorOf(back);
    return c.lightness() < 96 ? QColor(192, 192, 192) : QColor(Qt::black);
}

bool InRecording(int index) {
    return index >= 0 && index < RING_SIZE;
}

} // namespace

CResultView::CResultView(CTenvraDoc& doc, COscAnalysis& analysis, IPaneCommands* commands,
                         IPaneMouse* mouse, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_analysis(analysis), m_commands(commands), m_mouse(mouse),
      m_penMarks(MarkPen(0, 255, 0)), m_penMark1(MarkPen(255, 0, 0)),
      m_penMark2(MarkPen(0, 255, 0)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    RebuildPens();
}

void CResultView::Analyze() {
    const std::int16_t* press = nullptr;
    const std::int16_t* osc = nullptr;
    m_doc.GetSnapshots(press, osc);
    m_analysis.Run(press, osc, m_doc.ResultError());
    update();
}

void CResultView::RebuildPens() {
    const CPreference& pref = m_doc.Pref();
    m_penPress = TracePen(pref.GetPressColor(), pref.GetPressWidth());
    m_penOsc = TracePen(pref.GetWaveColor(), pref.GetWaveWidth());
    m_backColor = pref.GetBackColor();
    update();
}

void CResultView::Draw(QPainter& painter, int width, int height) const {
    painter.fillRect(QRect(0, 0, width, height), ColorOf(m_backColor));
    if (width <= 0 || height <= 0) {
        return;
    }
    const int span = ResultSpan(m_doc.LastWrittenIndex());
    const int pressHeight = ResultPressHeight(height);
    const int oscBase = ResultOscBase(height);

    painter.setPen(QPen(TickColor(m_backColor), 1));
    for (int y : ResultTickYs(pressHeight)) {
        painter.drawLine(0, y, RESULT_TICK_LENGTH - 1, y);
    }

    const std::int16_t* press = nullptr;
    const std::int16_t* osc = nullptr;
    m_doc.GetSnapshots(press, osc);
    painter.setPen(m_penOsc);
    DrawStrokes(painter, ResultStrokes(osc, RING_SIZE, span, width), ResultOscY, oscBase);
    painter.setPen(m_penPress);
    DrawStrokes(painter, ResultStrokes(press, RING_SIZE, span, width), ResultPressY, pressHeight);

    if (m_doc.ResultError() != 0) {
        return;
    }
    DrawMarks(painter, width, height, span);
    painter.setPen(m_penOsc);
    DrawStrokes(painter,
                ResultEnvelopeStrokes(m_analysis.Envelope(), ANALYSIS_SAMPLES, span, width,
                                      ENVELOPE_NONE),
                ResultOscY, oscBase);
}

void CResultView::DrawMarks(QPainter& painter, int width, int height, int span) const {
    // The monitor sends these indexes; one outside the recording is not drawn.
    const std::int16_t* marks = m_doc.ResultPulseMarks();
    painter.setPen(m_penMarks);
    for (int i = 0; i < PULSE_MARKS_SIZE && marks[i] != 0; ++i) {
        if (InRecording(marks[i])) {
            const int x = ResultColumn(width, marks[i], span);
            painter.drawLine(x, 0, x, RESULT_TICK_LENGTH - 1); // as long as a tick
        }
    }
    std::int16_t mark1 = 0;
    std::int16_t mark2 = 0;
    m_doc.ResultMarks(mark1, mark2);
    const std::pair<std::int16_t, const QPen*> markers[] = {{mark1, &m_penMark1},
                                                            {mark2, &m_penMark2}};
    for (const auto& [mark, pen] : markers) {
        if (mark != 0 && InRecording(mark)) {
            const int x = ResultColumn(width, mark, span);
            painter.setPen(*pen);
            painter.drawLine(x, height - RESULT_MARKER_HEIGHT, x, height);
        }
    }
}

void CResultView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, width(), height());
}

void CResultView::keyPressEvent(QKeyEvent* event) {
    if (!PostPaneKey(*event, m_commands)) {
        QWidget::keyPressEvent(event);
    }
}

void CResultView::mouseMoveEvent(QMouseEvent* event) {
    if (m_mouse != nullptr) {
        const QPoint p = event->position().toPoint();
        m_mouse->ForwardMouseMove(QPoint(p.x() + PANE_LEFT, p.y()), event->buttons(),
                                  event->modifiers());
    }
    QWidget::mouseMoveEvent(event);
}
