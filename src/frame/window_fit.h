#pragma once
// Where the main window goes: the rectangle it starts with, or the one saved when it last
// closed, made to fit the usable area of a screen that is present, so that the window is
// always within reach (a screen unplugged, a smaller one, a higher scale, a profile edited
// by hand).
#include <QRect>
#include <QSize>
#include <vector>

// A rectangle as stored: any values, also ones whose width does not fit an int.
struct CWindowBox {
    long long left = 0;
    long long top = 0;
    long long width = 0;
    long long height = 0;
};

// areas: the available area of each present screen, the primary first. The screen is the
// one holding the box's centre, else the one the box overlaps most, else the primary. The
// size is the box's, no smaller than minimum and no larger than that area (which wins over
// minimum); the box is then moved the least way into the area. With no screen at all, a
// box of at least minimum at (0, 0).
QRect FitWindowRect(const CWindowBox& box, const std::vector<QRect>& areas, QSize minimum);
