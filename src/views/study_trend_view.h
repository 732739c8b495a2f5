#pragma once
// The trend drawn in a pane: hovering a point shows its values.
#include <QWidget>

#include "views/study_trend.h"

class CStudyTrendView : public QWidget {
public:
    explicit CStudyTrendView(QWidget* parent = nullptr);
    void SetPlot(CTrendPlot plot);
    const CTrendPlot& Plot() const { return m_plot; }
    // What hovering at pos shows ("" off every point), as the mouse does.
    QString HoverAt(const QPoint& pos);
    QString HoverText() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CTrendPlot m_plot;
    QString m_hover;
};
