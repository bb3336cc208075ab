// The text-size step: the override, else the step nearest the desktop's factor, else 3;
// sizes through the shared table.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "Skyloom/Platform/TextScaling.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"

using namespace vividra;

// Absent, zero, negative and NaN factors give no step. 1.0 is step 3. Factors at either end clamp
// to steps 0 and 11. The nearest step flips between 0.84 and 0.87, and again between 1.05 and
// 1.08.
TEST(TextSizeTest, TheDesktopFactorPicksTheNearestStep) {
    const std::pair<std::optional<double>, std::optional<int>> cases[] = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-1.0, std::nullopt}, {NAN, std::nullopt},
        {1.0, 3},   {0.5, 0},        {0.84, 0},          {0.87, 1},         {1.25, 5},
        {1.5, 7},   {3.0, 11},       {1.05, 3},          {1.08, 4},
    };
    for (const auto& [factor, step] : cases)
        EXPECT_EQ(textSize::nearestStep(factor), step) << (factor ? *factor : -99);
}

// Four changes: 3 to 5 when the factor becomes 1.25, 5 to 11 when the override is set, 11 to 0
// when it is cleared (0.82 is nearest step 0), and 0 to 11 when 42 is clamped. The factor change
// made under the override emits nothing.
TEST(TextSizeTest, TheOverrideWinsBothWaysAndTheDesktopIsFollowedWithout) {
    platform::FakeTextScaling scaling;
    TextSize size(scaling);
    QSignalSpy changes(&size, &TextSize::stepChanged);
    EXPECT_EQ(size.step(), 3);
    scaling.set(1.25);
    EXPECT_EQ(size.step(), 5);
    size.setStepOverride(11);
    EXPECT_EQ(size.step(), 11);
    scaling.set(0.82);
    EXPECT_EQ(size.step(), 11) << "the override holds";
    size.setStepOverride(QVariant());
    EXPECT_EQ(size.step(), 0);
    size.setOverride(42);
    EXPECT_EQ(size.step(), 11) << "clamped to the table";
    EXPECT_EQ(changes.count(), 4);
}

// At step 3 sizes stay as given apart from rounding. At step 11 each size scales by its own role:
// 22 as a title goes to 46, whereas scaling it as body goes to 62. An unknown role falls back to
// the size's own role, and 0 stays 0.
TEST(TextSizeTest, SizesFollowTheTableAndTheRoleOfTheirSize) {
    platform::FakeTextScaling scaling;
    const TextSize size(scaling);
    EXPECT_EQ(size.scaled(13, 3), 13);
    EXPECT_EQ(size.scaled(13.5, 3), 14) << "every length is a whole number";
    EXPECT_EQ(size.scaled(13, 11), 36);
    EXPECT_EQ(size.scaled(22, 11), 46) << "22 scales as a title";
    EXPECT_EQ(size.scaled(12, 11), 34) << "12 scales as a caption";
    EXPECT_EQ(size.scaledAs(22, "body", 11), 62);
    EXPECT_EQ(size.scaledAs(40, "body", 3), 40);
    EXPECT_EQ(size.scaledAs(0, "title", 11), 0);
    EXPECT_EQ(size.scaledAs(22, "unknown", 11), 46);
}
