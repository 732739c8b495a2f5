#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "data/cubic_fit.h"

namespace {

double Cubic(double x) {
    double u = x - 3000.0;
    return 200.0 + 0.5 * u - 0.004 * u * u + 0.00001 * u * u * u;
}

TEST(CubicFit, PointsOnACubicNearSample3000ComeBackWithinOneCount) {
    // Raw indexes near 3000 put x^6 near 10^21 into the normal equations.
    std::vector<float> x, y;
    for (int s = 2850; s <= 3300; s += 30) {
        x.push_back(static_cast<float>(s));
        y.push_back(static_cast<float>(Cubic(s)));
    }
    CCubicFit fit;
    ASSERT_TRUE(fit.Fit(x.data(), y.data(), static_cast<int>(x.size())));
    for (int s = 2850; s <= 3300; ++s) {
        ASSERT_NEAR(fit.Eval(s), Cubic(s), 1.0) << "at " << s;
    }
}

TEST(CubicFit, LeastSquaresThroughNoisyPointsMatchesTheExactSolution) {
    // Four points determine the cubic; a fifth off the curve pulls it in a known way: the
    // residuals of a least-squares fit are orthogonal to 1, x, x^2 and x^3.
    float x[] = {100, 400, 900, 1500, 2100, 2600};
    float y[] = {50, 300, 700, 650, 400, 90};
    CCubicFit fit;
    ASSERT_TRUE(fit.Fit(x, y, 6));
    for (int k = 0; k < 4; ++k) {
        double dot = 0.0;
        double scale = 0.0;
        for (int i = 0; i < 6; ++i) {
            double p = std::pow(x[i] / 1000.0, k);
            dot += (y[i] - fit.Eval(x[i])) * p;
            scale += std::fabs(y[i] * p);
        }
        EXPECT_LT(std::fabs(dot), 1e-9 * scale) << "power " << k;
    }
}

TEST(CubicFit, PointsThatDoNotDetermineACubicGiveNoFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> x, y;
    } cases[] = {
        {"three points", {1, 2, 3}, {1, 2, 3}},
        {"two distinct positions", {500, 500, 900, 900, 900}, {1, 2, 3, 4, 5}},
        {"three distinct positions", {1, 2, 3, 3, 2, 1}, {5, 6, 7, 8, 9, 1}},
        {"a position that is not a number", {1, 2, 3, nan}, {1, 2, 3, 4}},
        {"an amplitude that is not a number", {1, 2, 3, 4}, {1, nan, 3, 4}},
    };
    for (const Case& c : cases) {
        CCubicFit fit;
        EXPECT_FALSE(fit.Fit(c.x.data(), c.y.data(), static_cast<int>(c.x.size()))) << c.what;
        EXPECT_FALSE(fit.Valid()) << c.what;
    }
    // A failed fit also drops an earlier good one.
    CCubicFit fit;
    float x[] = {1, 2, 3, 4}, y[] = {1, 4, 9, 16};
    ASSERT_TRUE(fit.Fit(x, y, 4));
    EXPECT_FALSE(fit.Fit(x, y, 3));
    EXPECT_FALSE(fit.Valid());
}

} // namespace
