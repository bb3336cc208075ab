// The Explore page's rules: the flow layout's placement (wrapping, overflow, row heights,
// the width it reports), whether a query is filtered or offers "Clear", the results
// heading, and the two count lines in the locale's digit grouping.
#include <gtest/gtest.h>

#include <QLocale>

#include <optional>
#include <vector>

#include "Skyloom/Views/Controls/FlowLayout.hpp"
#include "Skyloom/Views/Pages/ExploreRules.hpp"

using namespace vividra;

namespace {

// Builds the child sizes from plain (width, height) pairs, in the order given, so each case below
// can state its sizes as bare numbers.
std::vector<QSizeF> sizes(std::initializer_list<std::pair<double, double>> list) {
    std::vector<QSizeF> result;
    for (const auto& [w, h] : list) result.emplace_back(w, h);
    return result;
}

// Starts from a default CatalogQuery and applies `change` to it, so a case names only the fields
// it sets. The `auto` parameter makes this a function template that accepts any lambda taking a
// CatalogQuery by reference.
CatalogQuery query(auto change) {
    CatalogQuery value;
    change(value);
    return value;
}

}  // namespace

// Each case runs the layout rule with no window, so the placement arithmetic is checked on its
// own.
TEST(FlowLayoutRulesTest, PlacesChildrenInRowsByTheAvailableWidth) {
    struct Case {
        const char* what;
        std::optional<double> width;
        std::vector<QSizeF> children;
        double spacing;
        QSizeF size;
        std::vector<QPointF> origins;
    };
    // Worked cases. At width 300 and spacing 14, two 100-wide children end at 214; a third would
    // start at 228 and end at 328, so it wraps to y = 20 + 14 = 34, and the height is 34 + 20 =
    // 54. With no width, wrapping happens at 1000: 400 + 10 + 400 = 810 fits and a third would end
    // at 1220, and 1000 is the width reported. A 500-wide first child keeps the row to itself and
    // the reported width stays 300. At width 0, every child starts a new row: 5 + 2 = 7, for a
    // height of 12.
    const std::vector<Case> cases{
        {"two of 100 per row: the third would end at 328", 300, sizes({{100, 20}, {100, 20}, {100, 20}}), 14,
         {300, 54}, {{0, 0}, {114, 0}, {0, 34}}},
        {"no width wraps at 1000 and reports it", std::nullopt, sizes({{400, 30}, {400, 30}, {400, 30}}), 10,
         {1000, 70}, {{0, 0}, {410, 0}, {0, 40}}},
        {"a first child wider than the width overflows alone", 300, sizes({{500, 40}, {100, 20}}), 14, {300, 74},
         {{0, 0}, {0, 54}}},
        {"the next row starts below the tallest child", 200, sizes({{80, 30}, {80, 40}, {80, 10}}), 14, {200, 64},
         {{0, 0}, {94, 0}, {0, 54}}},
        {"a child ending exactly at the width stays", 214, sizes({{100, 20}, {100, 20}}), 14, {214, 20},
         {{0, 0}, {114, 0}}},
        {"one point more wraps", 213.5, sizes({{100, 20}, {100, 20}}), 14, {213.5, 54}, {{0, 0}, {0, 34}}},
        {"no children: no height", 300, {}, 14, {300, 0}, {}},
        {"zero width: every child its own row", 0, sizes({{10, 5}, {10, 5}}), 2, {0, 12}, {{0, 0}, {0, 7}}},
        {"zero-width children share a row", 50, sizes({{0, 8}, {0, 8}, {50, 8}}), 0, {50, 8},
         {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // The width is optional and `nullopt` means "no width set". The result carries the size
        // reported for the whole layout and one origin per child, in input order.
        const flowLayout::Placement placement = flowLayout::layout(c.width, c.children, c.spacing);
        EXPECT_EQ(placement.size, c.size) << c.what;
        EXPECT_EQ(placement.origins, c.origins) << c.what;
    }
}

// Filtered and Clear answer different questions. Any text, even a single blank, makes a query
// filtered, but only category, resolution, monochrome and lock screen offer Clear. Sort alone does
// neither.
TEST(ExplorePageRulesTest, FilteredAndClearFollowTheirFields) {
    struct Case {
        const char* what;
        CatalogQuery query;
        bool filtered;
        bool showsClear;
    };
    const std::vector<Case> cases{
        {"fresh", {}, false, false},
        {"sort only", query([](auto& q) { q.sort = WallpaperSort::title; }), false, false},
        {"text only", query([](auto& q) { q.text = "sea"; }), true, false},
        {"a single blank", query([](auto& q) { q.text = " "; }), true, false},
        {"category", query([](auto& q) { q.category = 2; }), true, true},
        {"resolution", query([](auto& q) { q.resolution = ResolutionFilter::hd; }), true, true},
        {"monochrome", query([](auto& q) { q.monochrome = true; }), true, true},
        {"lock screen", query([](auto& q) { q.lockscreen = true; }), true, true},
    };
    for (const Case& c : cases) {
        // Both rules read the same query, so each case checks that they diverge exactly where the
        // table says they should.
        EXPECT_EQ(exploreView::filtered(c.query), c.filtered) << c.what;
        EXPECT_EQ(filterChips::showsClear(c.query), c.showsClear) << c.what;
    }
}

// Precedence, as the cases show it: a category with a title of its own beats monochrome, and
// monochrome beats lock screen. Category 8 has no title here, so it falls through, to "Lockscreen
// Collection" when that flag is set and to the general title otherwise. Text and resolution never
// change the heading.
TEST(ExplorePageRulesTest, FilterTitleNamesTheCategoryThenMonochromeThenLockScreen) {
    const std::string general(exploreView::generalTitle);
    struct Case {
        CatalogQuery query;
        std::string title;
    };
    const std::vector<Case> cases{
        {query([](auto& q) { q.category = 2; }), "Space"},
        {query([](auto& q) { q.category = 19; q.monochrome = true; q.lockscreen = true; }), "Movies & TV"},
        {query([](auto& q) { q.monochrome = true; q.lockscreen = true; }), "Monochrome"},
        {query([](auto& q) { q.lockscreen = true; }), "Lockscreen Collection"},
        {query([](auto& q) { q.category = 8; q.lockscreen = true; }), "Lockscreen Collection"},
        {query([](auto& q) { q.category = 8; }), general},
        {query([](auto& q) { q.text = " "; }), general},
        {query([](auto& q) { q.resolution = ResolutionFilter::fourK; }), general},
    };
    // The expected title doubles as the failure message, so a mismatch names the heading that was
    // expected.
    for (const Case& c : cases) EXPECT_EQ(exploreView::filterTitle(c.query), c.title) << c.title;
    EXPECT_NE(general, "All Wallpapers") << "the unfiltered heading names the whole, unfiltered collection";
}

TEST(ExplorePageRulesTest, CountLinesUseTheLocalesGroupingForEveryCount) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(exploreView::catalogSubtitle(0, english), "0 original wallpapers, ready to explore");
    EXPECT_EQ(exploreView::catalogSubtitle(10000, german), "10.000 original wallpapers, ready to explore");
    EXPECT_EQ(exploreView::resultsSubtitle(1, english), "1 wallpapers");
    EXPECT_EQ(exploreView::resultsSubtitle(12345, english), "12,345 wallpapers");
    EXPECT_EQ(exploreView::resultsSubtitle(1234567, german), "1.234.567 wallpapers");
}

// The titles put two spaces between the name and its size. The list excludes the "all" choice,
// keeps a fixed order and uses U+00D7, the multiplication sign, between the dimensions.
TEST(FilterChipsRulesTest, ResolutionChipsAreEveryFilterButAllInOrder) {
    EXPECT_EQ(filterChips::resolutionTitles(),
              QStringList({"Ultrawide  21:9", "Landscape  16:9", "HD  1920\u00D71080", "4K  3840\u00D72160"}));
}
