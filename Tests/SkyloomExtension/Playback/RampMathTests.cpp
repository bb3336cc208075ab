// The easing curve, step counts and rates of the renderer's ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SkyloomExtension/Playback/RampMath.hpp"

namespace vividra::extension {
namespace {

constexpr double step = 1.0 / 120;

// Steps are distance × full duration ÷ step, cut down to a whole number and never below 1: 0.5 ×
// 2.0 × 120 gives 120, and 0.6 × 6.0 × 120 comes out just under 432 in floating point, so 431.
// Zero, negative and NaN distances still take one step, and an infinite one saturates at the int64
// maximum.
TEST(RampMathTest, StepsScaleTheFullDurationByTheDistance) {
    struct Case {
        double distance;
        double fullDuration;
        std::int64_t steps;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, 2.0, 240},  {0.5, 2.0, 120},   {1.0, 6.0, 720},     {1.5, 6.0, 1080}, {0.6, 6.0, 431} /* 431.99…, truncated */,
        {0.0125, 1.0, 1}, {2.5 * step, 1.0, 2}, {1.99 * step, 1.0, 1}, {0.0, 6.0, 1},  {-1.0, 2.0, 1},
        {nan, 2.0, 1},    {infinity, 2.0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RampMath::steps(c.distance, c.fullDuration, step), c.steps) << c.distance << " over " << c.fullDuration;
}

// The curve is 4t³ up to the midpoint and mirrored after it, so f(t) + f(1 − t) = 1 and it never
// falls.
TEST(RampMathTest, TheCurveEasesInAndOutSymmetricallyAndTheRateFollowsIt) {
    EXPECT_EQ(RampMath::easeInOut(0.0), 0.0);
    EXPECT_EQ(RampMath::easeInOut(0.5), 0.5);
    EXPECT_EQ(RampMath::easeInOut(1.0), 1.0);
    EXPECT_DOUBLE_EQ(RampMath::easeInOut(0.25), 4 * 0.25 * 0.25 * 0.25);
    for (double t = 0.0; t <= 1.0; t += 0.01) {
        EXPECT_NEAR(RampMath::easeInOut(t) + RampMath::easeInOut(1 - t), 1.0, 1e-12) << t;
        EXPECT_LE(RampMath::easeInOut(t), RampMath::easeInOut(t + 0.01)) << "rising at " << t;
    }

    struct Case {
        double from;
        double to;
        double progress;
        double rate;
    };
    // The rate is from + (to − from) × f(progress), with progress held to [0, 1]. For example, 0.5
    // → 1.0 at 0.25 gives 0.5 + 0.5 × 4 × 0.25³ = 0.53125. A NaN progress yields the start rate.
    const Case cases[] = {
        {1.0, 0.0, 0.5, 0.5},   {0.2, 1.4, 0.5, 0.8},  {0.0, 1.0, 0.0, 0.0},  {0.0, 1.0, -3.0, 0.0},
        {0.0, 1.0, 1.0, 1.0},   {0.0, 1.0, 7.0, 1.0},  {1.5, 0.0, 1.0, 0.0},  {0.5, 1.0, 0.25, 0.5 + 0.5 * 0.0625},
        {0.3, 0.9, std::numeric_limits<double>::quiet_NaN(), 0.3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RampMath::rate(c.from, c.to, c.progress), c.rate) << c.from << "→" << c.to << " at " << c.progress;
}

}  // namespace
}  // namespace vividra::extension
