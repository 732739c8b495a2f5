#include <gtest/gtest.h>

#include "views/review_axes.h"

namespace {

const CAxisTick* Tick(const std::vector<CAxisTick>& ticks, const char* label) {
    for (const CAxisTick& t : ticks) {
        if (t.label == label) {
            return &t;
        }
    }
    return nullptr;
}

TEST(ReviewAxes, TheScalesReadAsTheTraceIsDrawn) {
    struct CCase {
        int width, height, last;
        int span;           // samples across the plot
        const char* second; // a time label to find
        const char* end;
    } cases[] = {
        {900, 420, 2125, 4400, "10", "end 8.5 s"},
        {900, 420, 3999, 4700, "10", "end 16.0 s"},
        {1800, 840, 3499, 4400, "16", "end 14.0 s"}, // a picture at twice the size
        {330, 200, 1000, 4400, "10", "end 4.0 s"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.width);
        const CReviewAxes a = ReviewAxes(c.width, c.height, c.last);
        ASSERT_GT(a.plot.width(), 0);
        ASSERT_GT(a.plot.height(), 0);
        EXPECT_EQ(a.plot.right(), c.width - 1);
        EXPECT_LT(a.plot.bottom(), c.height - 1); // room for the time scale below
        // 700 counts of 0.5 mmHg reach the top of the pressure scale, three fifths up.
        const int pressHeight = a.plot.height() * 3 / 5;
        const CAxisTick* zero = Tick(a.pressure, "0");
        const CAxisTick* hundred = Tick(a.pressure, "100");
        ASSERT_NE(zero, nullptr);
        ASSERT_NE(hundred, nullptr);
        EXPECT_EQ(zero->at, a.plot.top() + pressHeight);
        EXPECT_EQ(hundred->at, a.plot.top() + pressHeight - 200 * pressHeight / 700);
        for (const CAxisTick& t : a.pressure) {
            EXPECT_GE(t.at, 7 * a.scale) << "label cut at the top";
        }
        // 250 samples a second.
        ASSERT_FALSE(a.time.empty());
        EXPECT_EQ(a.time.front().label, "0");
        EXPECT_EQ(a.time.front().at, a.plot.left());
        const CAxisTick* second = Tick(a.time, c.second);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->at,
                  a.plot.left() + a.plot.width() * (std::stoi(c.second) * 250) / c.span);
        EXPECT_EQ(a.endX, a.plot.left() + a.plot.width() * c.last / c.span);
        EXPECT_EQ(a.endLabel, c.end);
        // Labels no closer than about 60 pixels at the drawing's scale.
        for (std::size_t i = 1; i < a.time.size(); ++i) {
            EXPECT_GE(a.time[i].at - a.time[i - 1].at, 40 * a.scale);
        }
    }
}

} // namespace
