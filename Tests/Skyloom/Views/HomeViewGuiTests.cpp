// The home page in a window on a real X display, its carousel on the model's manual
// scheduler (no real 10 s waits): the hero moves through the featured wallpapers and
// wraps, with the title and the ring following; the pointer over a rail holds it; the
// search panel pauses the hero's player and the carousel; a thumbnail, "View Wallpaper"
// and the heart act on the model; only the popular rail is ranked and the categories
// rail is a heading over the grid.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Views/Controls/PosterPrefetch.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Pages/HeroCarousel.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Support/Files.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vividra;
using test::ViewHarness;

namespace {

// The page 1280 wide and 860 tall at the top of a taller window, so the pointer can leave it.
constexpr const char* homeView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        HomeView { objectName: "home"; width: 1280; height: 860 }
    })";

// Each video is 3840×2160 and 52 × 1024 × 1024 bytes. The hero's facts line shows that size as
// "52MB".
Json videoRecord(std::int64_t key, const std::string& title, std::int64_t downloads) {
    Json record = test::wallpaperRecord(key, title, 1, "2024-01-1" + std::to_string(key), downloads);
    record["duration_seconds"] = 10.0;
    record["resolution_width"] = 3840;
    record["resolution_height"] = 2160;
    record["file_size"] = 52 * 1024 * 1024;
    return record;
}

// "Aurora", "Beach" and "Canyon" (featured, as the first of the catalogue), videos with
// posters among the resources and one category, "Nature".
void useCollection(ViewHarness& harness) {
    // The three are written with different download counts, which the popular rail ranks.
    harness.fixture.setCatalog({videoRecord(1, "Aurora", 30), videoRecord(2, "Beach", 10), videoRecord(3, "Canyon", 20)});
    harness.fixture.resources.write("categories.json",
                                    R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":1}]})");
    // Each poster is a plain JPEG of its own colour, written under `Posters/<key>.jpg`.
    const QColor colours[] = {QColor(200, 60, 40), QColor(40, 120, 200), QColor(220, 170, 60)};
    for (int key = 1; key <= 3; ++key)
        harness.fixture.resources.write("Posters/" + std::to_string(key) + ".jpg", test::jpegOf(colours[key - 1]));
}

// Every featured wallpaper's preview is the shared clip in the preview cache, vouched for
// by the ledger, so the hero plays without a network.
void cachePreviews(ViewHarness& harness) {
    // All three wallpapers share one cached preview clip. The manifest is awaited before the page
    // loads, so the hero's media finds it.
    const MediaAsset preview = test::cachePreview(harness.fixture.data, files::read(test::sharedClip())).asset;
    std::map<std::string, WallpaperAssets> assets;
    for (const char* id : {"1", "2", "3"})
        assets.emplace(id, WallpaperAssets{test::assetFor(std::string("o") + id), test::assetFor("p", "jpg"), preview});
    test::await(harness.model().media().setManifest(
        MediaManifest(2, "test", *Url::parse("https://media.example.com/"), std::move(assets))));
}

// The first item named `name` in the visual tree under `root` (delegates included).
QQuickItem* find(QQuickItem* root, const QString& name) {
    // Pre-order and depth first: the root is checked before its children, and the first match
    // wins. A null root yields null.
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
}

QQuickItem* itemAt(QQuickItem* list, int index) {
    QQuickItem* item = nullptr;
    // Calls the list's invokable `itemAtIndex` through the meta-object system. The result stays
    // null if no delegate exists at that index or the call fails.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

QQuickItem* named(ViewHarness& harness, const QString& name) {
    const auto node = harness.accessible(name);
    // A missing node records a failure but does not stop the test, and null is returned.
    EXPECT_TRUE(node.has_value()) << name.toStdString();
    return node ? qobject_cast<QQuickItem*>(node->object) : nullptr;
}

struct HomePage {
    explicit HomePage(ViewHarness& harness) : harness(harness) {
        root = harness.loadText(homeView);
        home = harness.item("home");
        // Each lookup depends on `home`, so a page that failed to load leaves all three null. The
        // tests assert on `carousel` before going on.
        carousel = home ? home->findChild<HeroCarousel*>("heroCarousel") : nullptr;
        list = home ? home->findChild<QQuickItem*>("homeList") : nullptr;
        // The display's pointer starts over the window: below the page, it holds nothing.
        pointerTo(outside);
    }
    // The hero's title as the accessibility tree has it.
    QString title() const {
        for (const auto& node : harness.accessibilityTree()) {
            // Finds the hero title by its accessibility role and objectName, so the check reads
            // what assistive tools would announce.
            if (node.role == QAccessible::Heading && node.object && node.object->objectName() == "heroTitle")
                return node.name;
        }
        return {};
    }
    // The thumbnail that the accessibility tree shows selected.
    QString ringed() const {
        QString found;
        // Joins the names of all selected "Feature …" nodes. If two thumbnails were ringed at
        // once, the result would be a longer string, and the equality checks would fail.
        for (const auto& node : harness.accessibilityTree()) {
            if (node.name.startsWith("Feature ") && node.state.selected) found += node.name;
        }
        return found;
    }
    void advance(std::chrono::milliseconds elapsed) const {
        // After advancing the scheduler, one event-loop turn lets the bindings and signals that
        // depend on the new index run before the page is read.
        harness.fixture.scheduler.advance(elapsed);
        test::runOneTurn();
    }
    void pointerTo(QPoint point) const {
        // Moving the pointer delivers hover changes. The turn that follows lets the carousel's
        // `hovered` flag update.
        QTest::mouseMove(&harness.window(), point);
        test::runOneTurn();
    }

    // A point of the window below the page.
    static constexpr QPoint outside{640, 880};

    ViewHarness& harness;
    QQuickItem* root = nullptr;
    QQuickItem* home = nullptr;
    HeroCarousel* carousel = nullptr;
    QQuickItem* list = nullptr;
};

}  // namespace

TEST(HomeViewGuiTest, TheHeroAdvancesAndWrapsWithTitleAndRingAndStaysWhileThePointerRestsOnARail) {
    ViewHarness harness({1280, 900});
    useCollection(harness);
    HomePage page(harness);
    ASSERT_NE(page.carousel, nullptr);

    // The hero's frame and layers at 1280 points: H = 670.
    QQuickItem* hero = find(page.home, "heroLoader");
    ASSERT_NE(hero, nullptr);
    // At 1280 wide the hero is 670 tall. The text sits at 0.53 × 670, the thumbnail strip at 670 −
    // 150 = 520, the shade is 670 + 90 and the media is 670 + 80.
    EXPECT_DOUBLE_EQ(hero->height(), 670);
    EXPECT_NEAR(find(page.home, "heroText")->mapToItem(hero, {0, 0}).y(), 670 * 0.53, 0.01);
    EXPECT_NEAR(find(page.home, "heroText")->mapToItem(hero, {0, 0}).x(), 48, 0.01);
    EXPECT_DOUBLE_EQ(find(page.home, "heroThumbnails")->mapToItem(hero, {0, 0}).y(), 520);
    EXPECT_DOUBLE_EQ(find(page.home, "heroShade")->height(), 760);
    QQuickItem* media = find(page.home, "heroMedia");
    ASSERT_NE(media, nullptr);
    EXPECT_DOUBLE_EQ(media->height(), 750);
    EXPECT_DOUBLE_EQ(media->mapToItem(hero, {0, 0}).y(), 0);
    QQuickItem* firstRail = itemAt(page.list, 0);
    ASSERT_NE(firstRail, nullptr);
    EXPECT_DOUBLE_EQ(firstRail->mapToItem(hero, {0, 0}).y(), 670 + 18) << "the rails 18 below the hero";
    EXPECT_GT(firstRail->z(), hero->parentItem()->z()) << "the rails lie over the hero's media and shade";

    EXPECT_EQ(page.title(), "Aurora");
    EXPECT_EQ(page.ringed(), "Feature Aurora");
    // The facts line is the category, the resolution and the size, separated by three spaces each.
    EXPECT_EQ(find(page.home, "heroFacts")->property("text").toString(),
              QString::fromUtf8("%1   3840×2160   52MB").arg(QString::fromStdString(harness.model().wallpaper("1")->category())));
    auto* prefetch = page.home->findChild<PosterPrefetch*>("heroPrefetch");
    ASSERT_NE(prefetch, nullptr);
    // The prefetch identity is the featured count as text, so it changes only when that count
    // changes.
    EXPECT_EQ(prefetch->identity(), "3") << "keyed by the number of featured wallpapers";

    // Each pass stays put at 9 999 ms and moves at 10 s. The third pass wraps from Canyon back to
    // Aurora.
    for (const char* expected : {"Beach", "Canyon", "Aurora"}) {
        page.advance(9'999ms);
        EXPECT_NE(page.title(), expected);
        page.advance(1ms);
        EXPECT_EQ(page.title(), expected);
        EXPECT_EQ(page.ringed(), QString("Feature ") + expected);
    }
    // The media item is looked up again, because the hero's media view is replaced as the hero
    // changes.
    QQuickItem* replaced = find(page.home, "heroMedia");
    EXPECT_EQ(replaced->property("wallpaper").value<WallpaperValue>().id(), "1");

    // Resting on a card of a rail holds the carousel, the firings are dropped; the first
    // firing after the pointer left moves it on by one.
    QQuickItem* cards = find(firstRail, "railCards");
    QQuickItem* card = itemAt(cards, 0);
    ASSERT_NE(card, nullptr);
    // The y offset is capped at 20 from the card's top, which keeps the point inside the 860-tall
    // page even for a tall card.
    const QPoint onCard = card->mapToScene({card->width() / 2, std::min(card->height() / 2, 20.0)}).toPoint();
    ASSERT_LT(onCard.y(), 860);
    page.pointerTo(onCard);
    EXPECT_TRUE(page.carousel->hovered());
    // Three firings fall within the hover and are dropped. The one firing after the pointer leaves
    // moves 0 → 1.
    page.advance(30s);
    EXPECT_EQ(harness.model().heroIndex(), 0);
    page.pointerTo(HomePage::outside);
    EXPECT_FALSE(page.carousel->hovered());
    page.advance(10s);
    EXPECT_EQ(harness.model().heroIndex(), 1);
    EXPECT_EQ(page.title(), "Beach");

    // The hero goes and comes back: the page shown from its top stays so.
    const WallpaperList featured = harness.model().catalog();
    harness.model().setCatalog({});
    test::runOneTurn();
    EXPECT_EQ(find(page.home, "heroMedia"), nullptr);
    EXPECT_DOUBLE_EQ(itemAt(page.list, 0)->mapToItem(page.list, {0, 0}).y(), 18);
    EXPECT_EQ(prefetch->identity(), "0");
    harness.model().setCatalog(featured);
    test::runOneTurn();
    ASSERT_NE(find(page.home, "heroThumbnails"), nullptr);
    EXPECT_DOUBLE_EQ(find(page.home, "heroThumbnails")->mapToItem(page.list, {0, 0}).y(), 520);
    EXPECT_EQ(prefetch->identity(), "3");
    EXPECT_EQ(page.title(), "Beach");
}

TEST(HeroCarouselGuiTest, TheSearchPanelPausesTheHerosPlayerAndTheCarouselAndClosingItResumesBoth) {
    ViewHarness harness({1280, 900});
    useCollection(harness);
    cachePreviews(harness);
    HomePage page(harness);
    ASSERT_NE(page.carousel, nullptr);
    QQuickItem* media = find(page.home, "heroMedia");
    ASSERT_NE(media, nullptr);
    const auto player = [&] { return find(page.home, "heroMedia")->findChild<QObject*>("loopPlayer"); };
    // `playbackState` 1 is playing and 2 is paused, as in the QMediaPlayer enumeration.
    ASSERT_TRUE(test::runUntil([&] { return player() && player()->property("playbackState").toInt() == 1; }));
    EXPECT_FALSE(find(page.home, "mediaFailure")->isVisible());

    harness.model().setSearchVisible(true);
    EXPECT_TRUE(test::runUntil([&] { return player()->property("playbackState").toInt() == 2; })) << "paused";
    page.advance(30s);
    EXPECT_EQ(harness.model().heroIndex(), 0);
    // A pause keeps the same media item instead of rebuilding it.
    EXPECT_EQ(find(page.home, "heroMedia"), media) << "the same media view";

    harness.model().setSearchVisible(false);
    EXPECT_TRUE(test::runUntil([&] { return player()->property("playbackState").toInt() == 1; })) << "playing again";
    page.advance(10s);
    EXPECT_EQ(harness.model().heroIndex(), 1);
    // Runs pending deferred deletions so the old media view is gone before `find`. Otherwise it
    // could still be the first match.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QQuickItem* next = find(page.home, "heroMedia");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->property("wallpaper").value<WallpaperValue>().id(), "2") << "a new media view for the new hero";
    EXPECT_TRUE(test::runUntil([&] { return player() && player()->property("playbackState").toInt() == 1; }));
}

TEST(HomeViewGuiTest, AThumbnailShowsItsWallpaperAtOnceViewWallpaperOpensItAndTheHeartSavesIt) {
    ViewHarness harness({1280, 900});
    useCollection(harness);
    HomePage page(harness);
    ASSERT_NE(page.carousel, nullptr);

    // The thumbnail sets the index at once. The click leaves the pointer resting on the thumbnail,
    // which holds the next firing.
    harness.click(named(harness, "Feature Canyon"));
    EXPECT_EQ(harness.model().heroIndex(), 2);
    EXPECT_EQ(page.title(), "Canyon");
    EXPECT_EQ(page.ringed(), "Feature Canyon");
    page.advance(10s);
    EXPECT_EQ(page.title(), "Canyon") << "the pointer rests on the thumbnail";
    page.pointerTo(HomePage::outside);
    page.advance(10s);
    EXPECT_EQ(page.title(), "Aurora") << "three featured: the third is followed by the first";
    // Makes Canyon the hero again, so the heart and "View Wallpaper" act on wallpaper "3".
    harness.click(named(harness, "Feature Canyon"));

    QQuickItem* save = find(page.home, "saveHero");
    QQuickItem* heart = find(page.home, "saveHeroSymbol");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->property("help").toString(), "Save wallpaper");
    EXPECT_EQ(heart->property("name").toString(), "heart");
    EXPECT_EQ(heart->property("color").value<QColor>().rgba(), harness.context().design().onMedia().secondaryText.rgba());
    harness.click(save);
    // The first check reads the stored repository state. The one after the second click reads the
    // model's state.
    EXPECT_TRUE(test::ModelFixture::repositoryState(harness.model()).favorites.contains("3")) << "in state.json";
    EXPECT_EQ(heart->property("name").toString(), "heart.fill");
    EXPECT_EQ(heart->property("color").value<QColor>().rgba(), harness.context().design().onMedia().favorite.rgba());
    harness.click(save);
    EXPECT_FALSE(harness.model().state().favorites.contains("3"));
    EXPECT_EQ(heart->property("name").toString(), "heart");

    harness.click(named(harness, "View Wallpaper"));
    ASSERT_TRUE(harness.model().selection().has_value());
    EXPECT_EQ(harness.model().selection()->id(), "3");
    // The open detail page holds the carousel, so 30 s leave the index at 2.
    page.advance(30s);
    EXPECT_EQ(harness.model().heroIndex(), 2) << "a detail page open holds the carousel";
}

TEST(HomeViewGuiTest, WithNothingFeaturedTheRailsStartAtTheTopOnlyThePopularIsRankedAndCategoriesIsAHeadingOverTheGrid) {
    ViewHarness harness({1280, 900});
    useCollection(harness);
    // An empty `hero_carousel` in home.json gives a featured count of 0 even though the catalogue
    // has three wallpapers.
    harness.fixture.resources.write(
        "home.json", R"({"hero_carousel":{"data":[]},"trending":{"data":[]},"editors_pick":{"data":[]}})");
    HomePage page(harness);
    ASSERT_NE(page.carousel, nullptr);
    EXPECT_EQ(page.carousel->count(), 0);
    EXPECT_EQ(find(page.home, "heroMedia"), nullptr);
    EXPECT_EQ(find(page.home, "heroThumbnails"), nullptr);
    page.advance(30s);
    EXPECT_EQ(harness.model().heroIndex(), 0);

    // New Arrivals, Most Downloaded, Categories.
    ASSERT_EQ(page.list->property("count").toInt(), 3);
    QQuickItem* fresh = itemAt(page.list, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_DOUBLE_EQ(fresh->mapToItem(page.list, {0, 0}).y(), 18);
    QQuickItem* popular = itemAt(page.list, 1);
    QQuickItem* categories = itemAt(page.list, 2);
    ASSERT_NE(popular, nullptr);
    ASSERT_NE(categories, nullptr);
    // Sections are spaced 44 apart, measured from the bottom of one to the top of the next.
    EXPECT_DOUBLE_EQ(popular->y() - (fresh->y() + fresh->height()), 44);

    // Each list entry is a section whose `item` property holds the rail loaded into it.
    const auto rail = [](QQuickItem* section) { return section->property("item").value<QQuickItem*>(); };
    EXPECT_FALSE(rail(fresh)->property("ranked").toBool());
    EXPECT_TRUE(rail(popular)->property("ranked").toBool());
    QQuickItem* rank = find(itemAt(find(rail(popular), "railCards"), 0), "rankLabel");
    ASSERT_NE(rank, nullptr);
    EXPECT_TRUE(rank->isVisible());
    EXPECT_EQ(rank->property("text").toString(), "1");
    // The rank label exists on every card but is shown only on the ranked rail.
    EXPECT_FALSE(find(itemAt(find(rail(fresh), "railCards"), 0), "rankLabel")->isVisible());

    EXPECT_TRUE(harness.accessible("Categories").has_value());
    EXPECT_TRUE(harness.accessible("Browse Nature").has_value());
    EXPECT_FALSE(harness.accessible("Next Categories").has_value()) << "no arrows on the categories rail";
    EXPECT_FALSE(harness.accessible("Previous Categories").has_value());
    EXPECT_TRUE(harness.accessible("Next Most Downloaded").has_value());

    // The popular rail's heading opens Explore sorted by downloads.
    harness.click(named(harness, "Most Downloaded"));
    EXPECT_EQ(harness.model().page(), Page::explore);
    EXPECT_EQ(harness.model().query().sort, WallpaperSort::popular);
}
