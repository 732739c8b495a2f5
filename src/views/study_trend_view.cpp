/*
 * Shows a trend plot in a widget, with the values of the point under the mouse as a tooltip.
 * Painting and hit testing both use the widget's current size, which keeps the two in step after a
 * resize.
 */
#include "views/study_trend_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

CStudyTrendView::CStudyTrendView(QWidget* parent) : QWidget(parent) {
    setObjectName("studyTrend");
    // Without tracking, Qt reports mouse moves only while a button is held.
    setMouseTracking(true);
    setMinimumSize(360, 220);
    // DrawTrend fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CStudyTrendView::SetPlot(CTrendPlot plot) {
    m_plot = std::move(plot);
    m_hover.clear();
    update();
}

QString CStudyTrendView::HoverAt(const QPoint& pos) {
    const auto hit = TrendHit(m_plot, width(), height(), pos.x(), pos.y());
    m_hover = hit ? TrendPointText(m_plot, hit->first, hit->second) : QString();
    return m_hover;
}

void CStudyTrendView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawTrend(painter, m_plot, width(), height());
}

void CStudyTrendView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (HoverAt(pos).isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(event->globalPosition().toPoint(), m_hover, this);
    }
}

void CStudyTrendView::leaveEvent(QEvent*) {
    m_hover.clear();
    QToolTip::hideText();
}
