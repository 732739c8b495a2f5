#pragma once
// The trend of a study: a value (SBP, MBP, DBP or pulse rate) over the study's days, one
// line per animal or per group with SD or SEM bars, training days shaded, axes with numbers
// and units. Drawn with the program's own painting, so the same picture goes to the window,
// a PNG and the report's PDF pages at any size.
#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "study/study_figures.h"

class QPainter;

enum ETrendLines { TREND_ANIMALS, TREND_GROUPS };
enum ETrendBars { TREND_SD, TREND_SEM };

struct CTrendPoint {
    int day = 0;    // study day (study_days.h)
    int number = 0; // the study day's number, 1 = the study's first day
    double y = 0;
    double bar = 0; // half the bar's length, in the value's units; 0 for none
    int n = 0;      // readings (an animal's day) or animals (a group's day)
    bool training = false;
};

struct CTrendSeries {
    std::string name; // "Animal 3", "control"
    QColor color;
    bool dashed = false; // an animal not accepted
    std::vector<CTrendPoint> points;
};

struct CTrendPlot {
    int value = SV_SBP;
    ETrendLines lines = TREND_GROUPS;
    ETrendBars bars = TREND_SEM;
    int firstDay = 0; // the study day of number 1
    int dayCount = 0; // numbers 1..dayCount
    // Per day number - 1: how many animals have a reading that day, and how many of those
    // on a training day.
    std::vector<std::pair<int, int>> training;
    std::vector<CTrendSeries> series;
};

CTrendPlot MakeTrend(const CStudyFigures& figures, int value, ETrendLines lines, ETrendBars bars);

// "SBP", "MBP", "DBP", "Pulse rate" and their units "mmHg", "bpm".
QString TrendValueName(int value);
QString TrendValueUnit(int value);

void DrawTrend(QPainter& painter, const CTrendPlot& plot, int width, int height);

// Where a point is drawn in a drawing of width x height.
QPointF TrendPointPosition(const CTrendPlot& plot, int width, int height, int series, int point);
// The point under pos in a drawing of width x height: (series, point), or nothing.
std::optional<std::pair<int, int>> TrendHit(const CTrendPlot& plot, int width, int height, double x,
                                            double y);
// What hovering the point shows, e.g. "control, day 3 (2026-12-03): SBP 123.4 ± 2.1 mmHg
// (SEM), n = 5 animals".
QString TrendPointText(const CTrendPlot& plot, int series, int point);
