/*
 * Checks TextScale, which multiplies a base size by a clamped per-step multiplier, moderated by
 * text role, and rounds the result. roleForSize maps a size back to a role by fixed thresholds.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "WallpaperCore/Policies/TextScale.hpp"

using namespace vividra;
using TextScale::Role;

namespace {

struct SizeCase {
    double base;
    Role role;
    std::int64_t step;
    double expected;
};

TEST(TextScale, ScaledSizes) {
    // Results are whole numbers. Body 13 at step 0 is 13 × 0.82 = 10.66, giving 11, and at step 11
    // it is 13 × 2.8 = 36.4, giving 36. largeTitle moves less, so 28 reaches only 51. Steps
    // outside 0 to 11 are clamped.
    const SizeCase cases[] = {
        {13, Role::body, 3, 13},         {12.5, Role::body, 3, 13},     {40, Role::largeTitle, 3, 40},
        {13, Role::body, 0, 11},         {13, Role::body, 11, 36},      {28, Role::largeTitle, 11, 51},
        {28, Role::largeTitle, 0, 26},   {17, Role::title3, 7, 25},     {20, Role::title, 4, 21},
        {11, Role::caption, -5, 9},      {11, Role::caption, 99, 31},   {0, Role::body, 11, 0},
        {-4, Role::title, 0, -4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextScale::size(c.base, c.role, c.step), c.expected)
            << "base " << c.base << " step " << c.step;
    }
    EXPECT_TRUE(std::isnan(TextScale::size(std::nan(""), Role::body, 5)));
}

TEST(TextScale, MultipliersClampAndStepThreeIsNeutral) {
    EXPECT_EQ(TextScale::multiplier(TextScale::defaultStep), 1.0);
    EXPECT_EQ(TextScale::multiplier(-1), 0.82);
    EXPECT_EQ(TextScale::multiplier(0), 0.82);
    EXPECT_EQ(TextScale::multiplier(11), 2.8);
    EXPECT_EQ(TextScale::multiplier(12), 2.8);
    EXPECT_EQ(TextScale::stepCount, 12);
    for (const Role role : TextScale::allRoles) EXPECT_EQ(TextScale::size(21, role, 3), 21);
}

TEST(TextScale, RoleForSize) {
    // Lower bounds are inclusive: 28, 20, 15 and 13 start largeTitle, title, title3 and body.
    // Anything under 13, NaN included, is caption.
    const std::pair<double, Role> cases[] = {
        {28, Role::largeTitle}, {40, Role::largeTitle}, {27.9, Role::title}, {20, Role::title},
        {15, Role::title3},     {14.99, Role::body},    {13, Role::body},     {12.99, Role::caption},
        {0, Role::caption},     {std::nan(""), Role::caption},
    };
    for (const auto& [size, role] : cases) EXPECT_EQ(TextScale::roleForSize(size), role) << size;
}

}  // namespace
