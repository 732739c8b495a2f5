#pragma once
// The result pane's arithmetic, apart from any widget: the horizontal span, sample to
// column, the y of a count, and the min/max strokes that compress a trace to the width.
#include <cstdint>
#include <vector>

constexpr int RESULT_SPAN_SHORT = 4400; // samples of width for a recording below 3500
constexpr int RESULT_SPAN_LONG = 4700;  // for one that reached sample 3500
constexpr int RESULT_LONG_FROM = 3500;
constexpr int RESULT_TICK_LENGTH = 10; // pressure ticks and pulse marks, in pixels
constexpr int RESULT_MARKER_HEIGHT = 100;

// 4700 when the recording's last written index is 3500 or more, else 4400.
int ResultSpan(int lastWrittenIndex);
// The pixel column of sample t: width * t / span (0 for a span below 1).
int ResultColumn(int width, int t, int span);
// The pane's scales for a client height: (3 * h) / 5 and (5 * h) / 6.
int ResultPressHeight(int height);
int ResultOscBase(int height);
// y of an oscillation count (1024 reach the top from oscBase) and of a pressure count (700
// reach the top of the pressure scale).
int ResultOscY(int count, int oscBase);
int ResultPressY(int count, int pressHeight);
// y of the pressure ticks at 0, 200, 400, ... counts while they are not above the pane.
std::vector<int> ResultTickYs(int pressHeight);

// One vertical stroke of a compressed trace: at x, from the count lo to the count hi.
struct CStroke {
    int x;
    int lo;
    int hi;
};
// The strokes of a trace of `count` samples stretched over `span` samples of `width` pixels;
// samples past the end repeat the last one. x advances by one per stroke.
std::vector<CStroke> ResultStrokes(const std::int16_t* samples, int count, int span, int width);
// The same over an envelope of `count` entries, where entries equal to `none` draw nothing
// and move the next stroke to their own column.
std::vector<CStroke> ResultEnvelopeStrokes(const std::int16_t* envelope, int count, int span,
                                           int width, std::int16_t none);
