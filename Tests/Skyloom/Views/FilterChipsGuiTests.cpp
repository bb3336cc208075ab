// The filter chips in a window: each chip shows its filter and changes only its own field
// of the browse query, once per tap; resolution and category are single choices; "Clear"
// is offered only while a filter is set and resets the whole query; the chips wrap into
// more rows in a narrower block, each row starting where the labels end.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "Skyloom/Views/ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// The chips block is inset 42 on each side, so its width is the window width minus 84. The
// wrapping test relies on both numbers.
constexpr const char* chipsView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        width: Window.width
        height: Window.height
        FilterChips { objectName: "chips"; x: 42; y: 30; width: parent.width - 84 }
    })";

// Wraps one loaded chips view. Each lookup settles the harness first, so bindings and layout have
// caught up with the last tap or resize before anything is read.
class Chips {
public:
    // `root_` stays null if the QML fails to load. `loaded()` reports that, and each test asserts
    // it before using the view.
    explicit Chips(ViewHarness& harness) : harness_(harness) {
        root_ = harness.loadText(chipsView);
        settle();
    }
    bool loaded() const { return root_ != nullptr; }
    void settle() const { test::settle(harness_); }
    // Matches on an objectName ending in "Chip" together with the visible title. It returns null
    // when no such chip exists, which is how the tests check that Clear is absent.
    QQuickItem* chip(const QString& title) const {
        settle();
        return test::findItem(root_, [&](QQuickItem* item) {
            return item->objectName().endsWith("Chip") && item->property("title").toString() == title;
        });
    }
    // The titles of the selected chips.
    QStringList selected() const {
        // The walk is depth first from the root, so titles come out in visual-tree order: the
        // resolution chips before the category block.
        QStringList titles;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName().endsWith("Chip") && item->property("selected").toBool())
                titles << item->property("title").toString();
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(root_);
        return titles;
    }
    void tap(const QString& title) const {
        QQuickItem* item = chip(title);
        // An ASSERT inside this void helper ends only `tap`, not the calling test. A missing chip
        // is recorded as a failure, and the test then goes on.
        ASSERT_NE(item, nullptr) << title.toStdString();
        harness_.click(item);
    }
    // The chips of the category block, in child order.
    QList<QQuickItem*> flowChips() const {
        settle();
        QList<QQuickItem*> chips;
        for (QQuickItem* child : harness_.item("categoryFlow")->childItems())
            if (child->objectName().endsWith("Chip")) chips << child;
        return chips;
    }

private:
    ViewHarness& harness_;
    QQuickItem* root_ = nullptr;
};

}  // namespace

TEST(FilterChipsGuiTest, ResolutionIsOneChoiceAndClearIsOfferedOnlyWhileAFilterIsSet) {
    // The starting query sets text and sort. This shows that neither counts as a chip filter, and
    // that chip taps leave both untouched.
    ViewHarness harness({1280, 400});
    test::useExploreCatalog(harness);
    CatalogQuery start;
    start.text = "a";
    start.sort = WallpaperSort::liked;
    harness.model().setQuery(start);
    Chips chips(harness);
    ASSERT_TRUE(chips.loaded());
    EXPECT_EQ(chips.selected(), QStringList());
    EXPECT_EQ(chips.chip("Clear"), nullptr) << "text and sort alone offer no Clear";
    for (const char* title : {"RESOLUTION", "CATEGORY"}) {
        const auto label = harness.accessible(title);
        ASSERT_TRUE(label.has_value()) << title;
        // Both section labels are 88 wide. The wrapping test adds this to the 42 inset and a gap
        // of 12 to find where the chips start.
        EXPECT_EQ(qobject_cast<QQuickItem*>(label->object)->width(), 88);
    }

    // The spy is created after loading, so it counts only the changes caused by the taps that
    // follow.
    QSignalSpy queries(&harness.model(), &AppModel::queryChanged);
    chips.tap("HD  1920\u00D71080");
    EXPECT_EQ(chips.selected(), QStringList({"HD  1920\u00D71080"}));
    EXPECT_NE(chips.chip("Clear"), nullptr);
    chips.tap("4K  3840\u00D72160");
    EXPECT_EQ(chips.selected(), QStringList({"4K  3840\u00D72160"}));
    EXPECT_EQ(harness.model().query().resolution, ResolutionFilter::fourK);
    // Tapping the selected resolution again clears it, so the resolution chips act as one optional
    // choice. The count of 3 covers HD, then 4K, then 4K off.
    chips.tap("4K  3840\u00D72160");
    EXPECT_EQ(chips.selected(), QStringList());
    EXPECT_EQ(chips.chip("Clear"), nullptr);
    EXPECT_EQ(queries.count(), 3) << "one change per tap";
    EXPECT_EQ(harness.model().query(), start) << "text and sort kept";

    chips.tap("Landscape  16:9");
    chips.tap("Clear");
    // Clear resets to a default CatalogQuery, not just the chip fields, so the start's text and
    // sort are gone as well.
    EXPECT_EQ(harness.model().query(), CatalogQuery()) << "Clear empties the text and resets the sort too";
    EXPECT_EQ(chips.chip("Clear"), nullptr);
}

TEST(FilterChipsGuiTest, CategoryAndCollectionChipsChangeOnlyTheirOwnField) {
    ViewHarness harness({1280, 400});
    test::useExploreCatalog(harness);
    // `expected` is kept in step with each tap, field by field, so each comparison checks that
    // nothing else in the query moved.
    CatalogQuery expected;
    expected.text = "sea";
    expected.sort = WallpaperSort::popular;
    expected.resolution = ResolutionFilter::hd;
    harness.model().setQuery(expected);
    Chips chips(harness);
    ASSERT_TRUE(chips.loaded());

    chips.tap("Nature");
    expected.category = 1;
    EXPECT_EQ(harness.model().query(), expected);
    chips.tap("Space");
    expected.category = 2;
    EXPECT_EQ(harness.model().query(), expected) << "another category replaces the choice";
    chips.tap("Monochrome  B&W");
    chips.tap("Lockscreen Collection");
    expected.monochrome = expected.lockscreen = true;
    EXPECT_EQ(harness.model().query(), expected) << "both collection flags at once";
    // The selected titles come out in tree order: the resolution chip, then the category, then
    // both collection chips.
    EXPECT_EQ(chips.selected(), QStringList({"HD  1920\u00D71080", "Space", "Monochrome  B&W", "Lockscreen Collection"}));
    chips.tap("Space");
    chips.tap("Monochrome  B&W");
    expected.category.reset();
    expected.monochrome = false;
    // Tapping the selected category removes it (`reset`), while monochrome flips on its own and
    // lock screen stays set.
    EXPECT_EQ(harness.model().query(), expected) << "the selected category taps off; monochrome toggles alone";

    // Order in the block: the categories, monochrome, lock-screen, then Clear.
    QStringList order;
    for (QQuickItem* chip : chips.flowChips()) order << chip->property("title").toString();
    // Clear sits last in the category flow, after the categories and the two collection chips.
    EXPECT_EQ(order, QStringList({"Nature", "Space", "Anime", "Monochrome  B&W", "Lockscreen Collection", "Clear"}));
    EXPECT_EQ(chips.chip("Space")->property("symbol").toString(), "sparkles") << "the category's symbol";
}

TEST(FilterChipsGuiTest, ChipsWrapIntoMoreRowsInANarrowerWindowWithoutOverlapping) {
    ViewHarness harness({1280, 700});
    test::useExploreCatalog(harness);
    // Twelve categories, plus monochrome and lock screen, make the 14 chips counted below. No
    // filter is set, so Clear is not among them.
    harness.fixture.resources.write("categories.json", R"({"categories":[
        {"id":1,"category_name":"Nature","wallpaper_key":1}, {"id":2,"category_name":"Space","wallpaper_key":2},
        {"id":3,"category_name":"Anime","wallpaper_key":5}, {"id":4,"category_name":"Cars","wallpaper_key":5},
        {"id":5,"category_name":"City","wallpaper_key":5}, {"id":6,"category_name":"Landscape","wallpaper_key":5},
        {"id":7,"category_name":"Video Games","wallpaper_key":5}, {"id":9,"category_name":"Sci-fi","wallpaper_key":5},
        {"id":14,"category_name":"Fantasy","wallpaper_key":5}, {"id":15,"category_name":"Cats","wallpaper_key":5},
        {"id":16,"category_name":"Abstract","wallpaper_key":5}, {"id":17,"category_name":"Technology","wallpaper_key":5}]})");
    Chips chips(harness);
    ASSERT_TRUE(chips.loaded());
    QQuickItem* block = harness.item("chips");
    QQuickItem* flow = harness.item("categoryFlow");

    // Resizes the window, waits until the content item has taken the new width, then settles, so
    // the layout has run at that width before it is measured.
    const auto check = [&](int windowWidth) {
        harness.window().resize(windowWidth, 700);
        EXPECT_TRUE(test::runUntil([&] { return harness.window().contentItem()->width() == windowWidth; }));
        chips.settle();
        const double width = block->width();
        EXPECT_EQ(width, windowWidth - 84);
        const QList<QQuickItem*> placed = chips.flowChips();
        EXPECT_EQ(placed.size(), 14);
        // The flow is the block width minus 100, capped at 1050. At 1280 the block is 1196, so the
        // flow is 1050; at 784 the block is 700, so the flow is 600.
        EXPECT_EQ(flow->width(), std::min(width - 100, 1050.0));
        QList<double> rowStarts;
        for (int i = 0; i < placed.size(); ++i) {
            const QRectF a(placed[i]->mapToScene({0, 0}), placed[i]->size());
            // Allows half a point for rounding between the chip's scene edge and the flow's right
            // edge.
            EXPECT_LE(a.right(), flow->mapToScene({flow->width(), 0}).x() + 0.5) << i << " within the block";
            for (int j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(a.intersects(QRectF(placed[j]->mapToScene({0, 0}), placed[j]->size()))) << i << " " << j;
            // A chip whose y differs from the one before it starts a new row, and its scene x is
            // recorded as that row's start.
            if (i == 0 || placed[i]->y() != placed[i - 1]->y()) rowStarts << a.x();
        }
        // The first chip of each row, and the resolution row's first chip, start where the labels end.
        const double start = chips.chip("Ultrawide  21:9")->mapToScene({0, 0}).x();
        // Inset 42, plus the 88-wide label, plus a gap of 12: each row starts at x 142 in the
        // scene.
        EXPECT_EQ(start, 42 + 88 + 12);
        for (double x : rowStarts) EXPECT_EQ(x, start);
        return static_cast<int>(rowStarts.size());
    };
    const int wide = check(1280);
    const int narrow = check(784);
    // Capped at 1050, even the wide window needs more than one row for the 14 chips.
    EXPECT_GE(wide, 2) << "at most 1050 wide";
    EXPECT_GT(narrow, wide);
    // `rows` reflects the most recent layout, which is the narrow one from the second check.
    EXPECT_EQ(flow->property("rows").toInt(), narrow);
}
