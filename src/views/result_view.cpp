/*
 * Shows the document's finished recording and keeps only its pens itself; samples, marks and
 * envelope are fetched anew for each painting. Analyze must run after a new result, because Draw
 * takes whatever envelope the analysis holds. Painting goes straight to the widget at ratio 1 and
 * otherwise through an image of device pixels. Keys and mouse moves are passed on to the
 * interfaces given at construction.
 */
#include "views/result_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "views/pane_host.h"
#include "views/pane_keys.h"
#include "views/pane_rects.h"
#include "views/picture_file.h"
#include "views/recording_picture.h"

CResultView::CResultView(CTenvraDoc& doc, COscAnalysis& analysis, IPaneCommands* commands,
                         IPaneMouse* mouse, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_analysis(analysis), m_commands(commands), m_mouse(mouse),
      m_pens() {
    // Qt then does not erase the widget first, so each paint has to cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held.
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
    m_pens = RecordingPens(m_doc.Pref());
    update();
}

void CResultView::Draw(QPainter& painter, int width, int height, qreal ratio) const {
    CRecordingPicture picture;
    // The picture borrows these arrays from the document, and the envelope from the analysis, so
    // it must not outlive this call.
    m_doc.GetSnapshots(picture.press, picture.osc);
    picture.lastWrittenIndex = m_doc.LastWrittenIndex();
    picture.error = m_doc.ResultError();
    picture.pulseMarks = m_doc.ResultPulseMarks();
    picture.pulseMarkCount = PULSE_MARKS_SIZE;
    m_doc.ResultMarks(picture.mark1, picture.mark2);
    picture.envelope = m_analysis.Envelope();
    DrawRecording(painter, picture, m_pens, width, height, ratio);
}

void CResultView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    if (ratio == 1) {
        Draw(painter, width(), height());
        return;
    }
    // On a high-density screen the traces are drawn at its own pixels, one stroke per
    // device column, not in steps of a pane pixel.
    QImage image(static_cast<int>(std::ceil(width() * ratio)),
                 static_cast<int>(std::ceil(height() * ratio)), QImage::Format_RGB32);
    {
        // The inner scope ends this painter before the image is changed and drawn.
        QPainter device(&image);
        Draw(device, image.width(), image.height(), ratio);
    }
    // Set only after drawing: a painter opened on an image with a ratio scales its coordinates,
    // and Draw has already applied the ratio.
    image.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), image);
}

void CResultView::keyPressEvent(QKeyEvent* event) {
    // A key that was not taken goes to the base class, which lets it travel on to the parent.
    if (!PostPaneKey(*event, m_commands)) {
        QWidget::keyPressEvent(event);
    }
}

void CResultView::mouseMoveEvent(QMouseEvent* event) {
    if (m_mouse != nullptr) {
        const QPoint p = event->position().toPoint();
        // x is moved right by PANE_LEFT for the receiver; y goes unchanged.
        m_mouse->ForwardMouseMove(QPoint(p.x() + PANE_LEFT, p.y()), event->buttons(),
                                  event->modifiers());
    }
    QWidget::mouseMoveEvent(event);
}

void CResultView::contextMenuEvent(QContextMenuEvent* event) {
    OfferSavePicture(this, event->globalPos(), m_onSavePicture);
}
