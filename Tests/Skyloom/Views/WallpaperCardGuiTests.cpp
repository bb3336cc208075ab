// Wallpaper cards in a window over the model's results: the context menu of a video and
// of a still (the lock-screen item taken out, no gap left), saving from the menu (the
// heart filled without hover, the state on disk), new and existing playlists, the title
// and marker layers as the pointer moves and when selected, the accessible name, and a
// caller's action in place of opening the detail page.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdlib>

#include "Skyloom/Views/Lists/ModelLists.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// A video (key 1), a still (key 2) and a video named to be selected (key 3).
void useCatalogue(ViewHarness& harness) {
    // Only keys 1 and 3 get a duration, and only key 1 gets a resolution, which appears at the end
    // of its accessible name.
    auto video = test::wallpaperRecord(1, "Aurora", 1, "2024-03-01", 1234);
    video["duration_seconds"] = 12.0;
    video["resolution_width"] = 3840;
    video["resolution_height"] = 2160;
    auto still = test::wallpaperRecord(2, "Beach", 2, "2024-02-01", 999);
    auto third = test::wallpaperRecord(3, "Canyon", 1, "2024-01-01", 25600);
    third["duration_seconds"] = 8.0;
    // Each test sets the catalogue before loadText, so the list the view binds to already holds
    // all three records.
    harness.fixture.setCatalog({video, still, third});
}

// One card per result, 288 wide and 20 apart, with id "3" selected. The separate actionCard uses a
// hand-written entry for id "2", and its clickAction adds to the root's actions.
constexpr const char* cardsView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        property int actions: 0
        ListView {
            objectName: "cards"
            x: 20; y: 20; width: 920; height: 240
            orientation: ListView.Horizontal
            spacing: 20
            model: Lists.results
            delegate: WallpaperCard {
                width: 288
                entry: model
                selected: model.wallpaperId === "3"
            }
        }
        WallpaperCard {
            objectName: "actionCard"
            x: 20; y: 300; width: 288
            entry: ({ wallpaperId: "2", title: "Beach", category: "Collection", resolution: "0×0",
                      downloads: 0, isVideo: false, posterURL: "", favorite: false, canRemoveDownload: false })
            clickAction: function() { parent.actions += 1 }
        }
    })";

// Maps the id to its row in the results and asks the list's itemAtIndex for that row, which gives
// null where the list holds no delegate.
QQuickItem* cardOf(ViewHarness& harness, const QString& id) {
    QQuickItem* list = harness.item("cards");
    const int row = harness.context().lists().results()->indexOf(id);
    QQuickItem* card = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, row));
    return card;
}

// Right-clicks at (40,40) inside the card, mapped to the scene, then polls until the card's menu
// property is set and reports opened. A timeout is recorded, and the possibly null menu is still
// returned for the caller's ASSERT.
QObject* openMenu(ViewHarness& harness, QQuickItem* card) {
    QTest::mouseClick(&harness.window(), Qt::RightButton, Qt::NoModifier,
                      card->mapToScene(QPointF(40, 40)).toPoint());
    QObject* menu = nullptr;
    EXPECT_TRUE(test::runUntil([&] {
        menu = card->property("menu").value<QObject*>();
        return menu != nullptr && menu->property("opened").toBool();
    }));
    return menu;
}

// After close is invoked and the menu turns invisible, one more turn runs before the next step.
void closeMenu(QObject* menu) {
    QMetaObject::invokeMethod(menu, "close");
    test::runUntil([&] { return !menu->property("visible").toBool(); });
    test::runOneTurn();
}

// Moves the pointer off every card.
void pointAway(ViewHarness& harness) {
    // The list spans y 20 to 260 and the action card starts at x 20 and is 288 wide, so (900,660)
    // lies over no card.
    QTest::mouseMove(&harness.window(), QPoint(900, 660));
    test::runOneTurn();
}

// A child that is missing counts as hidden rather than failing the test.
bool shown(QQuickItem* card, const char* name) {
    QQuickItem* item = card->findChild<QQuickItem*>(name);
    return item != nullptr && item->isVisible();
}

}  // namespace

TEST(WallpaperCardGuiTest, AVideosMenuOffersTheLockScreenAndAStillsIsOneItemShorterWithoutAGap) {
    ViewHarness harness;
    useCatalogue(harness);
    ASSERT_NE(harness.loadText(cardsView), nullptr);

    QObject* videoMenu = openMenu(harness, cardOf(harness, "1"));
    ASSERT_NE(videoMenu, nullptr);
    EXPECT_EQ(test::menuTitles(videoMenu), (QStringList{"Open", "Apply Wallpaper", "Save Wallpaper", "Add to Playlist",
                                                "Use on Lock Screen…", "Export Original…"}));
    // The video menu's implicit height and the height of one item are kept, to compare with the
    // still's menu below.
    const double videoHeight = videoMenu->property("implicitHeight").toDouble();
    const double itemHeight = test::menuItems(videoMenu).front()->height();
    closeMenu(videoMenu);

    QObject* stillMenu = openMenu(harness, cardOf(harness, "2"));
    ASSERT_NE(stillMenu, nullptr);
    EXPECT_EQ(test::menuTitles(stillMenu),
              (QStringList{"Open", "Apply Wallpaper", "Save Wallpaper", "Add to Playlist", "Export Original…"}));
    EXPECT_DOUBLE_EQ(stillMenu->property("implicitHeight").toDouble(), videoHeight - itemHeight)
        << "the taken item leaves no gap";
    // Each item must start at the previous item's y plus its height. A hidden item that kept its
    // space would break this chain.
    const auto items = test::menuItems(stillMenu);
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_DOUBLE_EQ(items[i]->y(), items[i - 1]->y() + items[i - 1]->height()) << i;
}

TEST(WallpaperCardGuiTest, SavingFromTheMenuFillsTheHeartAtOnceAndKeepsTheIdInTheState) {
    ViewHarness harness;
    useCatalogue(harness);
    ASSERT_NE(harness.loadText(cardsView), nullptr);
    QQuickItem* card = cardOf(harness, "1");
    // The pointer is moved away first, so a badge seen later comes from the saved state and not
    // from hover.
    pointAway(harness);
    EXPECT_FALSE(shown(card, "cardBadge")) << "no heart while neither hovered nor saved";

    QObject* menu = openMenu(harness, card);
    ASSERT_NE(menu, nullptr);
    harness.click(test::menuItem(menu, "Save Wallpaper"));
    // Waiting until the card drops its menu, then moving away again, leaves the card neither
    // hovered nor holding a menu before the badge checks.
    test::runUntil([&] { return card->property("menu").value<QObject*>() == nullptr; });
    pointAway(harness);

    EXPECT_FALSE(card->property("hovered").toBool());
    EXPECT_TRUE(shown(card, "cardBadge"));
    EXPECT_EQ(card->findChild<QQuickItem*>("cardHeart")->property("name").toString(), "heart.fill");
    EXPECT_FALSE(shown(card, "cardDownloads")) << "the downloads show only while hovered";
    // The id is read through the fixture's repositoryState, not only model().state(), so it must
    // have reached the stored state too.
    EXPECT_TRUE(test::ModelFixture::repositoryState(harness.model()).favorites.contains("1"));

    QObject* again = openMenu(harness, card);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(test::menuTitles(again).contains("Remove from Saved"));
}

TEST(WallpaperCardGuiTest, NewPlaylistEditsAPlaylistOfTheCardAloneAndAStoredOneTakesTheCard) {
    ViewHarness harness;
    useCatalogue(harness);
    ASSERT_NE(harness.loadText(cardsView), nullptr);
    QQuickItem* card = cardOf(harness, "1");

    QObject* menu = openMenu(harness, card);
    ASSERT_NE(menu, nullptr);
    // The playlist entries live in the Add to Playlist item's subMenu. With no stored playlists it
    // holds only New Playlist…, and it must be opened before its item can be clicked.
    auto* submenu = test::menuItem(menu, "Add to Playlist")->property("subMenu").value<QObject*>();
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(test::menuTitles(submenu), QStringList{"New Playlist…"});
    QMetaObject::invokeMethod(submenu, "open");
    ASSERT_TRUE(test::runUntil([&] { return submenu->property("opened").toBool(); }));
    harness.click(test::menuItem(submenu, "New Playlist…"));

    // The new playlist holds only this card. Its id must already be canonical (canonical leaves it
    // unchanged), its name empty, its interval 300 and shuffle off.
    const auto& editing = harness.model().editingPlaylist();
    ASSERT_TRUE(editing.has_value());
    EXPECT_EQ(editing->wallpaperIDs, std::vector<std::string>{"1"});
    EXPECT_EQ(uuid::canonical(editing->id), editing->id);
    EXPECT_EQ(editing->name, "");
    EXPECT_EQ(editing->interval, 300);
    EXPECT_FALSE(editing->shuffle);

    // Editing is cleared, then "Evening" is stored with card 3, an interval of 60 and no shuffle.
    // The next menu lists it after New Playlist….
    harness.model().setEditingPlaylist(std::nullopt);
    harness.model().savePlaylist(WallpaperPlaylist("0B0C5C4E-46C1-4F4B-9E64-5C1B7A1D8A10", "Evening", {"3"}, 60, false));
    test::runOneTurn();
    // Waiting for the first menu to be dropped makes openMenu read the fresh menu, not the old
    // one.
    test::runUntil([&] { return card->property("menu").value<QObject*>() == nullptr; });
    QObject* second = openMenu(harness, card);
    ASSERT_NE(second, nullptr);
    auto* playlists = test::menuItem(second, "Add to Playlist")->property("subMenu").value<QObject*>();
    EXPECT_EQ(test::menuTitles(playlists), (QStringList{"New Playlist…", "Evening"}));
    QMetaObject::invokeMethod(playlists, "open");
    ASSERT_TRUE(test::runUntil([&] { return playlists->property("opened").toBool(); }));
    harness.click(test::menuItem(playlists, "Evening"));
    EXPECT_EQ(harness.model().toast().value_or(""), "Added to Evening");
    // Card 1 is appended after the 3 the playlist already held.
    EXPECT_EQ(harness.model().state().playlists.front().wallpaperIDs, (std::vector<std::string>{"3", "1"}));
}

TEST(WallpaperCardGuiTest, LayersFollowThePointerAndTheSelectedLookHidesTheBadge) {
    ViewHarness harness;
    useCatalogue(harness);
    ASSERT_NE(harness.loadText(cardsView), nullptr);
    QQuickItem* video = cardOf(harness, "1");
    QQuickItem* selected = cardOf(harness, "3");
    // With the pointer away, the video card shows no title layer, badge or check. The card
    // selected through id 3 does show its check.
    pointAway(harness);
    EXPECT_FALSE(shown(video, "cardTitleLayer"));
    EXPECT_FALSE(shown(video, "cardBadge"));
    EXPECT_FALSE(shown(video, "cardCheck"));
    EXPECT_TRUE(shown(selected, "cardCheck"));

    // Hovering at (100,80) brings up the title layer, the badge with the unsaved "heart" symbol,
    // and the downloads, which show the record's 1234 as "1.2k".
    QTest::mouseMove(&harness.window(), video->mapToScene(QPointF(100, 80)).toPoint());
    ASSERT_TRUE(test::runUntil([&] { return video->property("hovered").toBool(); }));
    EXPECT_TRUE(shown(video, "cardTitleLayer"));
    EXPECT_TRUE(shown(video, "cardBadge"));
    EXPECT_EQ(video->findChild<QQuickItem*>("cardHeart")->property("name").toString(), "heart");
    EXPECT_TRUE(shown(video, "cardDownloads"));
    EXPECT_EQ(video->findChild<QQuickItem*>("cardDownloads")->property("text").toString(), "1.2k");

    // Card 3 is saved and then hovered, so it meets both conditions that show the badge on other
    // cards. The selected look must still hide it. Moving there also takes hover off the video.
    harness.model().toggleFavorite(*harness.model().wallpaper("3"));
    QTest::mouseMove(&harness.window(), selected->mapToScene(QPointF(100, 80)).toPoint());
    ASSERT_TRUE(test::runUntil([&] { return selected->property("hovered").toBool(); }));
    EXPECT_FALSE(video->property("hovered").toBool());
    EXPECT_TRUE(shown(selected, "cardCheck"));
    EXPECT_FALSE(shown(selected, "cardBadge")) << "a selected card shows no heart, hovered and saved";

    // The name joins title, category and resolution with commas. The category is read from the
    // model's wallpaper rather than written out.
    const Wallpaper aurora = *harness.model().wallpaper("1");
    const auto node = harness.accessible(QString::fromStdString("Aurora, " + aurora.category() + ", 3840×2160"));
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, QAccessible::Button);
}

TEST(WallpaperCardGuiTest, ACallersActionReplacesOpeningWhileTheMenuStillOpens) {
    ViewHarness harness;
    useCatalogue(harness);
    QQuickItem* root = harness.loadText(cardsView);
    ASSERT_NE(root, nullptr);
    QQuickItem* actionCard = harness.item("actionCard");
    // A left click on the action card runs clickAction, and the model's selection stays empty.
    harness.click(actionCard);
    EXPECT_EQ(root->property("actions").toInt(), 1);
    EXPECT_FALSE(harness.model().selection().has_value());

    // The right click opens the same menu without running clickAction, and the menu's Open still
    // selects wallpaper 2.
    QObject* menu = openMenu(harness, actionCard);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(root->property("actions").toInt(), 1) << "a right click is no click";
    harness.click(test::menuItem(menu, "Open"));
    ASSERT_TRUE(harness.model().selection().has_value());
    EXPECT_EQ(harness.model().selection()->id(), "2");

    // A list card has no clickAction, so clicking it selects wallpaper 1 and leaves actions at 1.
    harness.model().setSelection(std::nullopt);
    harness.click(cardOf(harness, "1"));
    ASSERT_TRUE(harness.model().selection().has_value());
    EXPECT_EQ(harness.model().selection()->id(), "1");
    EXPECT_EQ(root->property("actions").toInt(), 1);
}

// Cards over a plain blue page, each showing a plain red poster: idle, selected, and with
// its title layer. Every layer stays inside the rounded rectangle.
TEST(WallpaperCardGuiTest, EveryLayerStaysInsideTheRoundedCorners) {
    ViewHarness harness;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A 320×180 poster in one red is saved to a temporary folder and passed to the cards as a file
    // URL, so the pixels can be checked against known colours.
    const QString poster = folder.filePath("red.png");
    QImage red(320, 180, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(poster));
    const QString view = QStringLiteral(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: "#204080"
            property var entry: ({ wallpaperId: "9", title: "Red", category: "Collection", resolution: "0×0",
                                   downloads: 0, isVideo: false, posterURL: "%1", favorite: false,
                                   canRemoveDownload: false })
            WallpaperCard { objectName: "idle"; x: 20; y: 20; width: 288; entry: parent.entry }
            WallpaperCard { objectName: "selected"; x: 328; y: 20; width: 288; entry: parent.entry; selected: true }
            WallpaperCard { objectName: "titled"; x: 636; y: 20; width: 288; entry: parent.entry; showTitle: true }
        })").arg(QUrl::fromLocalFile(poster).toString());
    // The three cards share one entry and differ only in selected and showTitle. They sit on a
    // page coloured 0x204080, which the corner probes compare against.
    ASSERT_NE(harness.loadText(view.toUtf8()), nullptr);
    pointAway(harness);
    // The grab waits until each card's poster child reports hasImage, then runs one more turn for
    // the frame. Before that, no red would show.
    ASSERT_TRUE(test::runUntil([&] {
        for (const char* name : {"idle", "selected", "titled"}) {
            auto* shown = harness.item(name)->findChild<QQuickItem*>("poster");
            if (shown == nullptr || !shown->property("hasImage").toBool()) return false;
        }
        return true;
    }));
    test::runOneTurn();
    const QImage window = harness.grab();
    // Points are mapped to the scene and multiplied by the grab's device pixel ratio. For example,
    // (10,10) on the idle card at ratio 2 reads pixel (60,60).
    const qreal scale = window.devicePixelRatio();

    const auto pixel = [&](const char* card, QPointF at) {
        const QPointF scene = harness.item(card)->mapToScene(at) * scale;
        return QColor(window.pixel(scene.toPoint()));
    };
    // A tolerance of 12 per channel allows for blending and scaling at the probed points.
    const auto near = [](QColor actual, QColor expected) {
        return std::abs(actual.red() - expected.red()) <= 12 && std::abs(actual.green() - expected.green()) <= 12 &&
               std::abs(actual.blue() - expected.blue()) <= 12;
    };
    const QColor page(0x20, 0x40, 0x80);
    // Cards are taken as 288 × 9/16 = 162 tall. The corner probes sit 2 or 3 pixels in from each
    // edge.
    const double width = 288, height = 288.0 * 9 / 16;
    for (const char* card : {"idle", "selected", "titled"}) {
        SCOPED_TRACE(card);
        // Outside the arc of radius 24 at every corner: the page.
        for (const QPointF corner : {QPointF(2, 2), QPointF(width - 3, 2), QPointF(2, height - 3),
                                     QPointF(width - 3, height - 3)})
            EXPECT_TRUE(near(pixel(card, corner), page)) << corner.x() << "," << corner.y();
        // Inside the arc, off the ring: the poster, at the top where no title layer is.
        EXPECT_GT(pixel(card, QPointF(10, 10)).red(), 150);
        // (144, 40.5) lies in the upper part of the card, so all three cards, the selected one
        // included, must read red above 150 there.
        EXPECT_GT(pixel(card, QPointF(width / 2, height / 4)).red(), 150);
    }
    EXPECT_TRUE(near(pixel("idle", QPointF(width / 2, height / 2)), QColor(220, 30, 30)));
    // The selected tint darkens the poster; the title gradient darkens its lower edge.
    EXPECT_LT(pixel("selected", QPointF(width / 2, height / 2)).red(), 200);
    EXPECT_LT(pixel("titled", QPointF(30, height - 8)).red(), 100);
    // When CARD_GRAB is set and not empty, the window grab is saved to that path. Otherwise
    // nothing is written.
    if (const QByteArray out = qgetenv("CARD_GRAB"); !out.isEmpty()) window.save(QString::fromUtf8(out));

    // The shade a title always shown paints with its poster is the one a hovered card
    // lays over it: clear above the middle, darker down to the bottom edge.
    QTest::mouseMove(&harness.window(), harness.item("idle")->mapToScene(QPointF(width / 2, 20)).toPoint());
    // The idle card is hovered near its top, and the second grab waits for hover and then one more
    // turn.
    ASSERT_TRUE(test::runUntil([&] { return harness.item("idle")->property("hovered").toBool(); }));
    test::runOneTurn();
    const QImage hovered = harness.grab();
    const auto hoveredPixel = [&](QPointF at) {
        return QColor(hovered.pixel((harness.item("idle")->mapToScene(at) * scale).toPoint()));
    };
    // At five heights, from just above the middle to 4 pixels above the bottom, the titled card
    // must match the hovered idle card within the tolerance.
    for (const double y : {height / 2 - 10, height * 0.6, height * 0.75, height * 0.9, height - 4}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(near(pixel("titled", QPointF(width / 4, y)), hoveredPixel(QPointF(width / 4, y))));
    }
    EXPECT_TRUE(near(pixel("titled", QPointF(width / 4, height / 2 - 10)), QColor(220, 30, 30)));
    EXPECT_LT(pixel("titled", QPointF(width / 4, height - 4)).red(), 60);
}
