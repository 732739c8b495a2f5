/*
 * Turns samples and counts into pixel positions with integer arithmetic that truncates, and
 * compresses a trace to vertical min/max strokes. ResultSpan picks the number of samples the width
 * stands for, ResultColumn places a sample in it, and CStrokeMaker gathers the samples of a column
 * into a stroke. Strokes hold counts, not pixels; the caller scales them with ResultOscY or
 * ResultPressY.
 */
#include "views/result_geometry.h"

#include <algorithm>
#include <utility>

int ResultSpan(int lastWrittenIndex) {
    return lastWrittenIndex >= RESULT_LONG_FROM ? RESULT_SPAN_LONG : RESULT_SPAN_SHORT;
}

int ResultColumn(int width, int t, int span) {
    if (span < 1) {
        return 0;
    }
    // The product is widened because width * t can pass the range of int before the division
    // brings it back.
    return static_cast<int>(static_cast<long long>(width) * t / span);
}

int ResultPressHeight(int height) {
    return (3 * height) / 5;
}

int ResultOscBase(int height) {
    return (5 * height) / 6;
}

int ResultOscY(int count, int oscBase) {
    // Half the scale lands halfway: count 512 with oscBase 500 gives 250. A negative count falls
    // below the base.
    return oscBase - (count * oscBase) / 1024;
}

int ResultPressY(int count, int pressHeight) {
    return pressHeight - (count * pressHeight) / 700;
}

std::vector<int> ResultTickYs(int pressHeight) {
    std::vector<int> ys;
    if (pressHeight <= 0) {
        return ys; // nothing to divide; and every tick would sit at 0 for ever
    }
    for (int k = 0;; k += 200) {
        // A pressHeight of 240 gives 240, 180, 120, 60 and 0; the next is -60 and ends the loop.
        const int y = pressHeight - (pressHeight * k) / 800;
        if (y < 0) {
            break;
        }
        ys.push_back(y);
    }
    return ys;
}

namespace {

// Takes v into the running extremes; when the column changes, emits a stroke and starts
// the next one from this one's extremes, so that neighbouring strokes join.
class CStrokeMaker {
public:
    explicit CStrokeMaker(std::vector<CStroke>& out) : m_out(out) {}
    void Take(int col, int v) {
        // The value that opens a new column is first taken into the stroke being closed.
        m_lo = std::min(m_lo, v);
        m_hi = std::max(m_hi, v);
        if (col != m_prevCol) {
            m_out.push_back({m_x, m_lo, m_hi});
            ++m_x;
            // Swapped, the extremes let the next value set the new range yet touch the old one:
            // after 10 to 20, a 25 gives 20 to 25, and a 15 gives 15 to 15.
            std::swap(m_lo, m_hi);
            m_prevCol = col;
        }
    }
    void MoveTo(int x) { m_x = x; }

private:
    std::vector<CStroke>& m_out;
    // Inverted limits, so that the first value becomes both extremes.
    int m_lo = 32767;
    int m_hi = -32768;
    int m_prevCol = 0;
    int m_x = 0;
};

} // namespace

std::vector<CStroke> ResultStrokes(const std::int16_t* samples, int count, int span, int width) {
    std::vector<CStroke> strokes;
    if (width <= 0 || span <= 0) {
        return strokes;
    }
    // A stroke needs a change of column, so there are no more than columns or samples.
    strokes.reserve(static_cast<std::size_t>(std::min(width, span)));
    CStrokeMaker maker(strokes);
    int v = 0;
    for (int t = 0; t < span; ++t) {
        if (t < count) {
            v = samples[t];
        }
        maker.Take(ResultColumn(width, t, span), v);
    }
    return strokes;
}

std::vector<CStroke> ResultEnvelopeStrokes(const std::int16_t* envelope, int count, int span,
                                           int width, std::int16_t none) {
    std::vector<CStroke> strokes;
    if (width <= 0 || span <= 0) {
        return strokes;
    }
    CStrokeMaker maker(strokes);
    for (int t = 0; t < count; ++t) {
        const int col = ResultColumn(width, t, span);
        if (envelope[t] == none) {
            maker.MoveTo(col); // the strokes start where the curve starts
        } else {
            maker.Take(col, envelope[t]);
        }
    }
    return strokes;
}
