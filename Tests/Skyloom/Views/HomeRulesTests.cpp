// The home page's rules and its carousel on a model whose scheduler moves only when told:
// the hero's height and the places of its layers for a width, where a firing moves the
// carousel and what holds it back, the shown and ringed positions, and the timer's firings
// every interval, dropped (never caught up) while held back.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/Views/Pages/HeroCarousel.hpp"
#include "Skyloom/Views/Pages/HomeRules.hpp"

using namespace std::chrono_literals;
using namespace vividra;

// The height is 670 up to width 1300 and 835 from 1622, and rises between those widths. NaN gives
// the smallest height and infinity the largest. The media, shade and strip are fixed offsets from
// it: +80, +90 and −150.
TEST(HeroLayoutTest, TheHeightAndThePlacesOfTheLayersFollowTheWidth) {
    struct Case {
        double width;
        double height;
    };
    const Case cases[] = {
        {0, 670},       {1000, 670},  {1300, 670},   {1301, 670.015}, {1400, 721},
        {1500, 772.5},  {1621, 834.815}, {1622, 835}, {1800, 835},   {4000, 835},
        {std::numeric_limits<double>::quiet_NaN(), 670},
        {std::numeric_limits<double>::infinity(), 835},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_NEAR(heroLayout::height(c.width), c.height, 1e-9);
        EXPECT_NEAR(heroLayout::mediaHeight(c.width), c.height + 80, 1e-9);
        EXPECT_NEAR(heroLayout::shadeHeight(c.width), c.height + 90, 1e-9);
        EXPECT_NEAR(heroLayout::stripTop(c.width), c.height - 150, 1e-9);
    }
    // 355.1 is 0.53 of the 670 height at width 1000.
    EXPECT_NEAR(heroLayout::textTop(1000), 355.1, 1e-9);
    EXPECT_DOUBLE_EQ(heroLayout::stripTop(1000), 520);
    EXPECT_DOUBLE_EQ(heroLayout::mediaHeight(1000), 750);
    EXPECT_DOUBLE_EQ(heroLayout::shadeHeight(1000), 760);
}

TEST(HeroCarouselRuleTest, AFiringMovesToTheNextPositionOnlyWhenNothingHoldsItBack) {
    using heroCarousel::Facts;
    // Designated initialisers leave every other fact at its default. A case sets only the one fact
    // it tests, such as `browserVisible = false`.
    const Facts free{.count = 4};
    struct Case {
        const char* name;
        Facts facts;
        int index;
        std::optional<int> expected;
    };
    // When nothing holds it, the next index is (index + 1) mod count, wrapped into range. For
    // INT_MAX the sum is formed in long long to avoid overflow, giving 0 with 4. From −2 the
    // result is −1 mod 4 = 3, and from 5 with count 3 it is 6 mod 3 = 0. Any holding fact, or a
    // count of 0, gives nullopt.
    const Case cases[] = {
        {"next", free, 0, 1},
        {"the last wraps to the first", free, 3, 0},
        {"one featured stays at 0", {.count = 1}, 0, 0},
        {"an index past a shorter list", {.count = 3}, 5, 0},
        {"the largest index", {.count = 4}, INT_MAX, static_cast<int>((static_cast<long long>(INT_MAX) + 1) % 4)},
        {"a negative index counts from the end", {.count = 4}, -2, 3},
        {"the window hidden", {.browserVisible = false, .count = 4}, 0, std::nullopt},
        {"the pointer over the page", {.hovered = true, .count = 4}, 0, std::nullopt},
        {"the search panel open", {.searchVisible = true, .count = 4}, 0, std::nullopt},
        {"a detail page open", {.detailOpen = true, .count = 4}, 0, std::nullopt},
        {"the views rendered offscreen", {.rendersViews = true, .count = 4}, 0, std::nullopt},
        {"nothing featured", {.count = 0}, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(heroCarousel::next(c.facts, c.index), c.expected) << c.name;
}

TEST(HeroCarouselRuleTest, TheShownWallpaperWrapsAndOnlyAnIndexInsideTheListRingsAThumbnail) {
    struct Case {
        int index, count, shown, ringed;
    };
    // Shown is the index wrapped into the list: 5 of 3 gives 2, −1 of 3 gives 2, INT_MAX of 4
    // gives 3. Ringed is the index only when 0 ≤ index < count, and −1 otherwise. An empty list
    // gives −1 for both.
    const Case cases[] = {
        {0, 0, -1, -1}, {3, 0, -1, -1}, {0, 3, 0, 0}, {2, 3, 2, 2},
        {3, 3, 0, -1},  {5, 3, 2, -1},  {-1, 3, 2, -1}, {INT_MAX, 4, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
        EXPECT_EQ(heroCarousel::shownIndex(c.index, c.count), c.shown);
        EXPECT_EQ(heroCarousel::ringedIndex(c.index, c.count), c.ringed);
    }
}

namespace {

// A model whose catalogue (no home document) features "Aurora", "Beach" and "Canyon".
struct CarouselFixture {
    explicit CarouselFixture(std::vector<std::string> arguments = {}) {
        fixture.arguments = std::move(arguments);
        fixture.setCatalog({test::wallpaperRecord(1, "Aurora"), test::wallpaperRecord(2, "Beach"),
                            test::wallpaperRecord(3, "Canyon")});
        model = fixture.makeModel();
    }
    // Gives an empty title when there is no hero, so a comparison fails cleanly instead of
    // dereferencing an empty optional.
    std::string shownTitle() const { return carousel->hero() ? carousel->hero()->title : ""; }

    // Members are destroyed in reverse order of declaration, so the carousel goes before the model
    // it was built on, and the model before the fixture.
    test::ModelFixture fixture;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<HeroCarousel> carousel;
};

}  // namespace

TEST(HeroCarouselTest, FiresEveryTenSecondsWrapsAndDropsTheFiringsThatComeWhileItIsHeldBack) {
    CarouselFixture f;
    f.carousel = std::make_unique<HeroCarousel>(*f.model);
    HeroCarousel& carousel = *f.carousel;
    QSignalSpy firings(&carousel, &HeroCarousel::fired);
    EXPECT_EQ(carousel.count(), 3);
    EXPECT_EQ(f.shownTitle(), "Aurora");
    EXPECT_EQ(carousel.ringedIndex(), 0);

    // The scheduler only moves when advanced. 9 999 ms leave the index at 0, and the first firing
    // lands exactly at 10 s.
    f.fixture.scheduler.advance(9'999ms);
    EXPECT_EQ(f.model->heroIndex(), 0);
    f.fixture.scheduler.advance(1ms);
    EXPECT_EQ(f.model->heroIndex(), 1);
    EXPECT_EQ(f.shownTitle(), "Beach");
    EXPECT_EQ(carousel.ringedIndex(), 1);
    // Twenty more seconds bring two firings, 1 → 2 → 0, for 3 firings in all.
    f.fixture.scheduler.advance(20s);
    EXPECT_EQ(f.model->heroIndex(), 0) << "Canyon, then back to Aurora";
    EXPECT_EQ(firings.count(), 3);

    // Each fact holds it; the firings meanwhile are dropped, not caught up later.
    const auto heldFor30s = [&](const char* what, const std::function<void(bool)>& hold) {
        SCOPED_TRACE(what);
        hold(true);
        f.fixture.scheduler.advance(30s);
        EXPECT_EQ(f.model->heroIndex(), 0);
        hold(false);
        f.fixture.scheduler.advance(10s);
        EXPECT_EQ(f.model->heroIndex(), 1) << "one step at the next firing";
        f.model->setHeroIndex(0);
    };
    heldFor30s("pointer", [&](bool on) { carousel.setHovered(on); });
    heldFor30s("search panel", [&](bool on) { f.model->setSearchVisible(on); });
    heldFor30s("main window hidden", [&](bool on) { f.model->setBrowserVisible(!on); });
    heldFor30s("detail page", [&](bool on) {
        // Wallpaper "3" is in the fixture's catalogue, so dereferencing the lookup is expected to
        // succeed.
        if (on) f.model->open(*f.model->wallpaper("3"));
        else f.model->closeDetail();
    });

    // A new interval starts the period anew.
    f.fixture.scheduler.advance(6s);
    carousel.setInterval(2'000);
    f.fixture.scheduler.advance(1'999ms);
    EXPECT_EQ(f.model->heroIndex(), 0);
    f.fixture.scheduler.advance(1ms);
    EXPECT_EQ(f.model->heroIndex(), 1);

    // A carousel that went leaves no firing behind.
    f.carousel.reset();
    f.fixture.scheduler.advance(10s);
    EXPECT_EQ(f.model->heroIndex(), 1);
}

// The inner block destroys the offscreen fixture before the second one is built. `--render-views`
// sets the offscreen fact, which holds the carousel for good.
TEST(HeroCarouselTest, NeverMovesWhileTheViewsAreRenderedOffscreenNorWithOneFeaturedWallpaper) {
    {
        CarouselFixture f({"--render-views"});
        f.carousel = std::make_unique<HeroCarousel>(*f.model);
        f.fixture.scheduler.advance(60s);
        EXPECT_EQ(f.model->heroIndex(), 0);
    }
    CarouselFixture f;
    // Keeps only wallpaper "2". Over 30 s three firings still happen, but (0 + 1) mod 1 = 0 writes
    // the same index again, and that raises no `heroIndexChanged`.
    f.model->setCatalog({*f.model->wallpaper("2")});
    f.carousel = std::make_unique<HeroCarousel>(*f.model);
    EXPECT_EQ(f.carousel->count(), 1);
    QSignalSpy changes(f.model.get(), &AppModel::heroIndexChanged);
    QSignalSpy firings(f.carousel.get(), &HeroCarousel::fired);
    f.fixture.scheduler.advance(30s);
    EXPECT_EQ(firings.count(), 3);
    EXPECT_EQ(f.model->heroIndex(), 0);
    EXPECT_EQ(changes.count(), 0) << "writing the same position notifies nobody";

    // An empty catalogue leaves no hero and an empty id, and firings do not move the index off 0.
    f.model->setCatalog({});
    EXPECT_EQ(f.carousel->count(), 0);
    EXPECT_FALSE(f.carousel->hero().has_value());
    EXPECT_TRUE(f.carousel->heroId().isEmpty());
    f.fixture.scheduler.advance(10s);
    EXPECT_EQ(f.model->heroIndex(), 0);
}

TEST(HeroCarouselTest, AnIndexPastAShorterListShowsItsRemainderRingsNothingAndMovesOnFromIt) {
    CarouselFixture f;
    f.carousel = std::make_unique<HeroCarousel>(*f.model);
    HeroCarousel& carousel = *f.carousel;
    QSignalSpy ids(&carousel, &HeroCarousel::heroIdChanged);
    // Index 5 of 3 shows 5 mod 3 = 2, which is Canyon with id "3", but rings nothing. Index 8
    // shows 2 again, so the id does not change.
    f.model->setHeroIndex(5);
    EXPECT_EQ(carousel.shownIndex(), 2);
    EXPECT_EQ(carousel.ringedIndex(), -1);
    EXPECT_EQ(f.shownTitle(), "Canyon");
    EXPECT_EQ(carousel.heroId(), "3");
    EXPECT_EQ(ids.count(), 1);
    f.model->setHeroIndex(8);
    EXPECT_EQ(ids.count(), 1) << "the same hero at another index keeps its id";
    EXPECT_EQ(carousel.heroEntries().size(), 1);

    // The next firing steps from the stored 8, not from the shown 2: (8 + 1) mod 3 = 0.
    f.fixture.scheduler.advance(10s);
    EXPECT_EQ(f.model->heroIndex(), 0) << "(8 + 1) mod 3";

    carousel.select(2);
    EXPECT_EQ(f.model->heroIndex(), 2);
    EXPECT_EQ(carousel.ringedIndex(), 2);
    // 7 lies outside the three thumbnails, so the selection is ignored and the index stays at 2.
    carousel.select(7);
    EXPECT_EQ(f.model->heroIndex(), 2) << "no thumbnail there";
}

TEST(HeroCarouselTest, OpensAndSavesTheHeroAndFollowsTheFavourites) {
    CarouselFixture f;
    f.carousel = std::make_unique<HeroCarousel>(*f.model);
    HeroCarousel& carousel = *f.carousel;
    f.model->setHeroIndex(1);
    // `favoriteChanged` fires three times: when the hero is saved, when the hero moves to an
    // unsaved one, and when it is saved from elsewhere.
    QSignalSpy favourites(&carousel, &HeroCarousel::favoriteChanged);
    EXPECT_FALSE(carousel.favorite());
    carousel.toggleFavorite();
    EXPECT_TRUE(carousel.favorite());
    EXPECT_TRUE(test::ModelFixture::repositoryState(*f.model).favorites.contains("2"));
    f.model->setHeroIndex(2);
    EXPECT_FALSE(carousel.favorite()) << "Canyon is not saved";
    f.model->toggleFavorite(*f.model->wallpaper("3"));
    EXPECT_TRUE(carousel.favorite()) << "a save from elsewhere shows too";
    EXPECT_EQ(favourites.count(), 3);
    carousel.toggleFavorite();
    EXPECT_FALSE(carousel.favorite());

    carousel.openHero();
    ASSERT_TRUE(f.model->selection().has_value());
    EXPECT_EQ(f.model->selection()->id(), "3");
}
