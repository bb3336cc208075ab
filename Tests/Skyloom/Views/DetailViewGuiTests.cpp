// The wallpaper detail page in a window over a real model with two fake displays, made by
// a loader keyed by the selection's id as the main window makes it: the media plays at
// once, the first screen is the media alone, the set button follows the apply and the
// saved assignments, a similar card replaces the page and Back steps through the history;
// the controls' quality switch, save button and context menu; the information popover and
// the playlist popover.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Skyloom/Views/Controls/WallpaperMediaController.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using test::ViewHarness;

namespace {

using vividra::test::secondScreen;

// The host of the page: a new page for each selected id, none without a selection.
constexpr const char* hostView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        Loader {
            id: loader
            objectName: "pageLoader"
            anchors.fill: parent
            property string shownId: AppModel.selection ? AppModel.selection.id : ""
            property var shown
            onShownIdChanged: {
                sourceComponent = null
                shown = AppModel.selection
                if (shownId !== "") sourceComponent = pageComponent
            }
            Component {
                id: pageComponent
                DetailView { wallpaper: loader.shown }
            }
        }
    })";

// The object named `name` under `root`, through object children, child items (the
// delegates of repeaters and lists have no object parent) and popups' content.
QObject* findNamed(QObject* root, const QString& name) {
    // An explicit stack replaces recursion. The `seen` set keeps an object that is both an object
    // child and a child item from being visited twice.
    std::vector<QObject*> pending{root};
    std::set<QObject*> seen;
    while (!pending.empty()) {
        QObject* object = pending.back();
        pending.pop_back();
        // Skips null entries, such as a missing `contentItem`, and any object already visited.
        if (object == nullptr || !seen.insert(object).second) continue;
        // Returns the first match in stack order, so with two objects of the same name the result
        // depends on the traversal.
        if (object->objectName() == name) return object;
        for (QObject* child : object->children()) pending.push_back(child);
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems()) pending.push_back(child);
        // A popup's content does not appear among the children visited above, so it is reached
        // through its `contentItem`.
        if (auto* content = object->property("contentItem").value<QQuickItem*>()) pending.push_back(content);
    }
    return nullptr;
}

// Aurora (11) and Beach (12) are videos of one category with originals among the
// resources; Aurora also has a cached HD preview. Coast (13) is a still by Mira Sol.
// The desktop has two displays.
class DetailFixture {
public:
    // The catalog, the seed originals, the HD preview and the two screens are all in place before
    // the host is loaded, so the first page already sees every one of them.
    DetailFixture() {
        // All three records share category 1, so each wallpaper has the other two as similar ones.
        // The durations are 12 and 2 seconds.
        auto aurora = test::wallpaperRecord(11, "Aurora", 1);
        aurora["duration_seconds"] = 12.0;
        auto beach = test::wallpaperRecord(12, "Beach", 1);
        beach["duration_seconds"] = 2.0;
        auto coast = test::wallpaperRecord(13, "Coast", 1);
        coast["creator"] = "Mira Sol";
        harness.fixture.setCatalog({aurora, beach, coast});
        // The same shared clip is copied as the seed original for each of the three ids.
        fs::create_directories(harness.fixture.resources / "Seed");
        for (const char* name : {"Seed/11.mp4", "Seed/12.mp4", "Seed/13.mp4"})
            fs::copy_file(test::sharedClip(), harness.fixture.resources / name);
        // The desktop gets the first default screen plus `secondScreen`.
        harness.fixture.desktop.screens.set({harness.fixture.desktop.screens.screens().front(), secondScreen});

        // Writes the clip into the previews cache and records it in the downloader ledger as
        // verified. The flush puts the record on disk before the model reads it.
        const std::string clip = test::readBytes(test::sharedClip());
        const MediaAsset preview = test::assetFor(clip, "mp4");
        const fs::path cached = harness.fixture.data.write("Cache/Previews/" + preview.filename(), clip);
        {
            AssetDownloader ledger(harness.fixture.data / MediaStore::ledgerName);
            ledger.recordVerified(cached, preview);
            ledger.flush();
        }
        // Canonical, so it compares equal to the player's source URL.
        previewFile = fs::canonical(cached);
        AppModel& model = harness.model();
        // Only id 11 has manifest assets: an original, a jpg and the HD preview. Marking only "11"
        // as having an available preview is what leaves 12 without one.
        test::await(model.media().setManifest(
            MediaManifest(2, "test", *Url::parse("https://media.example.com/"),
                          {{"11", WallpaperAssets{test::assetFor("o11"), test::assetFor("p11", "jpg"), preview}}})));
        model.setAvailablePreviews({"11"});
        host = harness.loadText(hostView);
    }

    AppModel& model() { return harness.model(); }
    // The page shown now, or null.
    QQuickItem* page() const {
        // The Loader's `item`, which is null while no wallpaper is selected.
        auto* loader = harness.item("pageLoader");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    QQuickItem* part(const char* name) const { return qobject_cast<QQuickItem*>(partObject(name)); }
    QObject* partObject(const char* name) const {
        QQuickItem* shown = page();
        return shown ? findNamed(shown, name) : nullptr;
    }
    // Opens a wallpaper as a card would and waits for its page.
    QQuickItem* open(const QString& id) {
        // Calls the model's invokable `open`, as a card would, then waits until the shown page
        // carries that id.
        QMetaObject::invokeMethod(&model(), "open", Q_ARG(QString, id));
        test::runUntil([&] { return page() && page()->property("wallpaper").value<WallpaperValue>().id() == id; });
        // Returns whatever page is shown when the wait ends; callers check it.
        return page();
    }
    // The saved state as a new repository reads it.
    PersistentState saved() { return test::ModelFixture::repositoryState(model()); }
    // Runs the event loop until the running apply has ended.
    void settle() {
        // Waits until both the active operation and the pending one have cleared.
        ASSERT_TRUE(test::runUntil([&] { return !model().activeOperation() && !model().operation(); }));
    }
    std::string firstKey() const {
        // The saved assignment keys come from DesktopEngine::screenID, so the expected maps use
        // the same keys.
        return DesktopEngine::screenID(harness.fixture.desktop.screens.screens().front());
    }
    static std::string secondKey() { return DesktopEngine::screenID(secondScreen); }
    QString symbolOf(const char* button) {
        QQuickItem* item = part(button);
        return item ? item->property("symbol").toString() : QString();
    }
    // The player of the page's media, once made.
    QObject* player() const { return partObject("loopPlayer"); }
    // Counts as playing when the player exists and its playbackState reads 1.
    bool playing() const { return player() && player()->property("playbackState").toInt() == 1; }

    // The window is 1100 by 700. The page tests below depend on these sizes.
    ViewHarness harness{QSize(1100, 700)};
    QQuickItem* host = nullptr;
    fs::path previewFile;
};

// Right-clicks 12 px into the controls at half their height, then waits for their `menu` property
// to be set and opened.
QObject* openMenu(DetailFixture& fixture) {
    QQuickItem* controls = fixture.part("detailControls");
    QTest::mouseClick(&fixture.harness.window(), Qt::RightButton, Qt::NoModifier,
                      controls->mapToScene(QPointF(12, controls->height() / 2)).toPoint());
    QObject* menu = nullptr;
    // EXPECT rather than ASSERT because the helper returns a value, and gtest's ASSERT macros only
    // work in void functions. The menu it returns may be null, so callers assert on it.
    EXPECT_TRUE(test::runUntil([&] {
        menu = controls->property("menu").value<QObject*>();
        return menu != nullptr && menu->property("opened").toBool();
    })) << "the context menu opens";
    return menu;
}

// Presses a control as assistive technology does (no pointer, so no popover closes).
void pressAccessibly(QQuickItem* item) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->actionInterface(), nullptr);
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

}  // namespace

// ---- The page ----

TEST(DetailViewGuiTest, APagePlaysAtOnceShowsOnlyTheMediaFirstAndSetsThenRemovesTheWallpaperOnBothDisplays) {
    // Opens Beach, which has no HD preview.
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    QQuickItem* page = fixture.open("12");
    ASSERT_NE(page, nullptr);
    // A new page plays, shows neither popover, and exposes its controls through the `controls`
    // property.
    EXPECT_TRUE(page->property("playing").toBool());
    EXPECT_FALSE(page->property("infoPopover").toBool());
    EXPECT_FALSE(page->property("playlistPopover").toBool());
    EXPECT_EQ(page->property("controls").value<QQuickItem*>(), fixture.part("detailControls"));
    ASSERT_TRUE(test::runUntil([&] { return fixture.playing(); })) << "plays as soon as it has a file";

    // The first screen is the media area alone; the similar section lies below the fold,
    // and no scroll indicator shows.
    QQuickItem* media = fixture.part("mediaArea");
    ASSERT_NE(media, nullptr);
    // The media area fills the window's full 700 px height from the top, so the similar heading
    // must start at 700 or lower.
    EXPECT_DOUBLE_EQ(media->height(), 700);
    EXPECT_DOUBLE_EQ(media->mapToScene(QPointF(0, 0)).y(), 0);
    QQuickItem* heading = fixture.part("headingTitle");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->property("text").toString(), "Similar Wallpapers");
    EXPECT_GE(heading->mapToScene(QPointF(0, 0)).y(), 700);
    EXPECT_EQ(fixture.part("headingSubtitle")->property("text").toString(), "Picked to complement this one.");
    // Checked only when the page has a vertical scroll bar.
    auto* bar = page->property("ScrollBar.vertical").value<QQuickItem*>();
    if (bar) EXPECT_FALSE(bar->isVisible());
    // A larger text size grows the heading, never scrolls the media away.
    fixture.harness.context().textSize().setOverride(6);
    test::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(test::runUntil([&] { return media->mapToScene(QPointF(0, 0)).y() == 0; }, std::chrono::milliseconds(3000)))
        << media->mapToScene(QPointF(0, 0)).y();
    fixture.harness.context().textSize().setOverride(std::nullopt);

    // Set: disabled while the apply runs, then "Remove Wallpaper" with both displays saved.
    QQuickItem* set = fixture.part("setButton");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->property("text").toString(), "Set Wallpaper");
    // The apply starts at once: `applyingID` is "12" and the button is disabled until `settle`
    // sees the operation end.
    fixture.harness.click(set);
    EXPECT_EQ(fixture.model().applyingID(), "12");
    EXPECT_FALSE(set->isEnabled()) << "disabled while its apply runs";
    fixture.settle();
    EXPECT_TRUE(set->isEnabled());
    EXPECT_EQ(set->property("text").toString(), "Remove Wallpaper");
    // Applying without a chosen display assigns the wallpaper to both screens.
    EXPECT_EQ(fixture.saved().assignments,
              (std::map<std::string, std::string>{{fixture.firstKey(), "12"}, {DetailFixture::secondKey(), "12"}}));

    // Remove: both assignments go and the title returns.
    fixture.harness.click(set);
    fixture.settle();
    EXPECT_TRUE(test::runUntil([&] { return set->property("text").toString() == "Set Wallpaper"; }));
    EXPECT_TRUE(fixture.saved().assignments.empty());
    EXPECT_TRUE(fixture.model().state().assignments.empty());
}

TEST(DetailViewGuiTest, ASimilarCardOpensAFreshPageAndBackReturnsToTheFirstThenClosesTheDetail) {
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    QQuickItem* first = fixture.open("11");
    ASSERT_NE(first, nullptr);
    auto* similar = first->property("similar").value<QAbstractItemModel*>();
    ASSERT_NE(similar, nullptr);
    // Two rows, the other two wallpapers of category 1.
    ASSERT_TRUE(test::runUntil([&] { return similar->rowCount() == 2; })) << "the other two of its category";
    // Pauses the first page and opens its popover, so the next page can be shown to start with its
    // own state.
    first->setProperty("playing", false);
    first->setProperty("infoPopover", true);

    // Scroll to the grid and choose its first card. The page's length settles as its rows
    // come in, so it is scrolled to the end again until the card lies within the window.
    QQuickItem* card = nullptr;
    // The list is scrolled to its end and polished on every pass. Its delegate at index 0 is
    // searched for its first card, until that card's centre lies inside the window.
    ASSERT_TRUE(test::runUntil([&] {
        QMetaObject::invokeMethod(first, "positionViewAtEnd");
        QQuickTest::qWaitForPolish(&fixture.harness.window());
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(first, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
        card = row != nullptr && row->isVisible() ? qobject_cast<QQuickItem*>(findNamed(row, "wallpaperCard")) : nullptr;
        if (card == nullptr) return false;
        const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        return QRectF(QPointF(0, 0), fixture.harness.window().size()).contains(shown.center());
    })) << "the first similar card comes into the window";
    // The card's id is what the next page must carry.
    const QString chosen = card->property("wallpaperId").toString();
    fixture.harness.click(card);
    // Waits for a different page object. The Loader drops its component and makes a new one
    // whenever the shown id changes.
    ASSERT_TRUE(test::runUntil([&] {
        return fixture.page() && fixture.page() != first &&
               fixture.page()->property("wallpaper").value<WallpaperValue>().id() == chosen;
    }));
    QQuickItem* second = fixture.page();
    EXPECT_TRUE(second->property("playing").toBool()) << "fresh state";
    EXPECT_FALSE(second->property("infoPopover").toBool());
    auto* secondSimilar = second->property("similar").value<QAbstractItemModel*>();
    ASSERT_TRUE(test::runUntil([&] { return secondSimilar->rowCount() == 2; }));
    QStringList ids;
    for (int i = 0; i < secondSimilar->rowCount(); ++i)
        ids << secondSimilar->data(secondSimilar->index(i, 0), Qt::UserRole + 1).toString();
    EXPECT_TRUE(ids.contains("11")) << "its own list";
    EXPECT_FALSE(ids.contains(chosen));

    // Back shows the first wallpaper again; Back again clears the selection.
    fixture.harness.click(fixture.part("backButton"));
    ASSERT_TRUE(test::runUntil([&] {
        return fixture.page() && fixture.page()->property("wallpaper").value<WallpaperValue>().id() == "11";
    }));
    fixture.harness.click(fixture.part("backButton"));
    EXPECT_TRUE(test::runUntil([&] { return fixture.page() == nullptr; }));
    EXPECT_FALSE(fixture.model().selection());
}

// ---- The controls ----

TEST(DetailControlsGuiTest, TheQualityButtonSwitchesTheSavedSettingTheMediaAndTheOpenInformation) {
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    ASSERT_NE(fixture.open("11"), nullptr);
    // The media's controller exposes the source URL the player was given.
    auto* controller = qobject_cast<WallpaperMediaController*>(
        fixture.part("detailMedia")->property("controller").value<QObject*>());
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return fixture.playing(); }));
    // While original quality is off, the player uses the cached HD preview file.
    EXPECT_EQ(controller->source(), QUrl::fromLocalFile(QString::fromStdString(fixture.previewFile.string())));

    QQuickItem* quality = fixture.part("qualityButton");
    ASSERT_NE(quality, nullptr);
    EXPECT_TRUE(quality->isEnabled());
    EXPECT_EQ(quality->property("symbol").toString(), "hare");
    EXPECT_EQ(quality->property("text").toString(), "Switch to original quality");
    EXPECT_EQ(quality->property("help").toString(), "HD preview \u00B7 switch to original quality");

    // Opens the information popover first, to show that its quality line follows the switch while
    // it stays open.
    fixture.harness.click(fixture.part("infoButton"));
    QQuickItem* line = fixture.part("infoQuality");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return line->isVisible(); }));
    EXPECT_EQ(line->property("text").toString(), "HD preview \u00B7 full-resolution original applied to desktop");

    // Pressed accessibly so no pointer event closes the popover. The model and the saved settings
    // both turn original quality on, and the button's symbol, text and help follow.
    pressAccessibly(quality);
    EXPECT_TRUE(fixture.model().originalQuality());
    EXPECT_TRUE(fixture.saved().settings.originalQuality);
    EXPECT_EQ(quality->property("symbol").toString(), "tortoise");
    EXPECT_EQ(quality->property("text").toString(), "Switch to HD preview");
    EXPECT_EQ(quality->property("help").toString(), "Original quality \u00B7 switch to HD preview");
    EXPECT_TRUE(line->isVisible()) << "the popover stays open";
    EXPECT_EQ(line->property("text").toString(), "Original quality");
    // The seed original for 11, canonical so it compares with the controller's source.
    const QUrl original = QUrl::fromLocalFile(
        QString::fromStdString(fs::canonical(fixture.harness.fixture.resources / "Seed/11.mp4").string()));
    EXPECT_TRUE(test::runUntil([&] { return controller->source() == original; }))
        << controller->source().toString().toStdString() << " " << original.toString().toStdString();
    EXPECT_TRUE(test::runUntil([&] { return fixture.playing(); }));

    // A wallpaper without an HD preview: tortoise, disabled, whatever the setting.
    ASSERT_NE(fixture.open("12"), nullptr);
    for (const bool setting : {true, false}) {
        fixture.model().setOriginalQuality(setting);
        QQuickItem* other = fixture.part("qualityButton");
        EXPECT_FALSE(other->isEnabled());
        EXPECT_EQ(other->property("symbol").toString(), "tortoise");
        EXPECT_EQ(other->property("text").toString(), "Original quality; HD preview unavailable");
    }
}

TEST(DetailControlsGuiTest, TheMenuAppliesToTheSecondDisplayOnlyAndPausesAndAStillHasNoVideoParts) {
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    ASSERT_NE(fixture.open("11"), nullptr);
    ASSERT_TRUE(test::runUntil([&] { return fixture.playing(); }));
    // A video shows the lock button and the clock fact. Its 12 seconds are read as "0:12s".
    EXPECT_TRUE(fixture.part("lockButton")->isVisible());
    EXPECT_NE(fixture.part("fact-clock"), nullptr);
    ASSERT_TRUE(fixture.harness.accessible("0:12s")) << "a 12-second video";

    QObject* menu = openMenu(fixture);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(test::menuTitles(menu), (QStringList{"Pause Preview", "Apply to Display", "Use on Lock Screen…"}));
    // The display entries come from the two screens in order, so "HDMI-1" is the second display.
    auto* displays = test::menuItem(menu, "Apply to Display")->property("subMenu").value<QObject*>();
    ASSERT_NE(displays, nullptr);
    EXPECT_EQ(test::menuTitles(displays), (QStringList{"DP-1", "HDMI-1"}));
    // Opens the submenu directly instead of hovering its item.
    QMetaObject::invokeMethod(displays, "open");
    ASSERT_TRUE(test::runUntil([&] { return displays->property("opened").toBool(); }));
    fixture.harness.click(test::menuItem(displays, "HDMI-1"));
    fixture.settle();
    // Only the second display's key is saved. The page's set button still reads "Set Wallpaper"
    // because the first display does not carry it.
    EXPECT_EQ(fixture.saved().assignments, (std::map<std::string, std::string>{{DetailFixture::secondKey(), "11"}}));
    EXPECT_EQ(fixture.part("setButton")->property("text").toString(), "Set Wallpaper")
        << "the other display does not carry it";

    // Pause Preview stops the media and the item then reads "Resume Preview"; the model
    // is not changed.
    EXPECT_TRUE(test::runUntil([&] { return fixture.part("detailControls")->property("menu").value<QObject*>() == nullptr; }));
    // A snapshot of the model state to show that pausing changes no state.
    const PersistentState before = fixture.model().state();
    menu = openMenu(fixture);
    ASSERT_NE(menu, nullptr);
    fixture.harness.click(test::menuItem(menu, "Pause Preview"));
    EXPECT_FALSE(fixture.page()->property("playing").toBool());
    // The page's `playing` turns false at once; the player is then waited on until it reports
    // state 2.
    EXPECT_TRUE(test::runUntil([&] { return fixture.player()->property("playbackState").toInt() == 2; }));
    EXPECT_TRUE(test::runUntil([&] { return fixture.part("detailControls")->property("menu").value<QObject*>() == nullptr; }));
    menu = openMenu(fixture);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(test::menuTitles(menu).front(), "Resume Preview");
    EXPECT_EQ(fixture.model().state(), before);
    // Closes the menu and waits until it is gone, so the next page's menu starts fresh.
    QMetaObject::invokeMethod(menu, "close");
    EXPECT_TRUE(test::runUntil([&] { return fixture.part("detailControls")->property("menu").value<QObject*>() == nullptr; }));

    // A still: no duration, no lock-screen button, no lock-screen item.
    ASSERT_NE(fixture.open("13"), nullptr);
    EXPECT_FALSE(fixture.part("lockButton")->isVisible());
    EXPECT_EQ(fixture.part("fact-clock"), nullptr);
    EXPECT_NE(fixture.part("fact-doc"), nullptr);
    menu = openMenu(fixture);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(test::menuTitles(menu), (QStringList{"Pause Preview", "Apply to Display"}));
}

TEST(DetailControlsGuiTest, SavingFillsTheHeartKeepsItsHelpAndTheTitleBlockStaysWithin160And270) {
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    ASSERT_NE(fixture.open("12"), nullptr);
    QQuickItem* save = fixture.part("saveButton");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->property("symbol").toString(), "heart");
    EXPECT_EQ(save->property("text").toString(), "Save wallpaper");
    fixture.harness.click(save);
    // Saving fills the heart, renames the button to "Unsave wallpaper" and colours it with the
    // `favorite` design colour. The help keeps reading "Save wallpaper".
    EXPECT_EQ(save->property("symbol").toString(), "heart.fill");
    EXPECT_EQ(save->property("text").toString(), "Unsave wallpaper");
    EXPECT_EQ(save->property("help").toString(), "Save wallpaper");
    EXPECT_EQ(save->property("foreground").value<QColor>(),
              fixture.harness.context().design().property("favorite").value<QColor>());
    EXPECT_EQ(fixture.saved().favorites, (std::set<std::string>{"12"}));

    // Wide: the title block is 270 and the capsule one fixed width; narrow: it gives way
    // down to 160 and no further.
    QQuickItem* block = fixture.part("titleBlock");
    QQuickItem* controls = fixture.part("detailControls");
    // At full width the block is the 270 px maximum.
    EXPECT_DOUBLE_EQ(block->width(), 270);
    const double wide = controls->width();
    // Removing 50 px of available width takes 50 from the block (270 to 220). At 300 the block
    // stops at 160.
    for (const auto& [available, width] : {std::pair{wide - 50, 220.0}, std::pair{300.0, 160.0}}) {
        controls->setProperty("availableWidth", available);
        EXPECT_DOUBLE_EQ(block->width(), width) << available;
    }
    // The block dropped 110 px (270 to 160), and the controls narrowed by the same 110, so the
    // rest of the capsule kept its width.
    EXPECT_TRUE(test::runUntil([&] { return controls->width() == wide - 110; })) << controls->width();

    // At the largest text size the facts no longer fit 270: the block grows to hold them
    // while there is room, and gives way again when there is none.
    QQuickItem* facts = fixture.part("facts");
    ASSERT_NE(facts, nullptr);
    // With 2000 px available and the largest text step, the facts need more than 270 px, and the
    // block takes exactly their implicit width. At 300 it falls back to 160.
    controls->setProperty("availableWidth", 2000);
    fixture.harness.context().textSize().setOverride(11);
    EXPECT_TRUE(test::runUntil([&] { return facts->implicitWidth() > 270; })) << facts->implicitWidth();
    EXPECT_DOUBLE_EQ(block->width(), facts->implicitWidth());
    controls->setProperty("availableWidth", 300.0);
    EXPECT_DOUBLE_EQ(block->width(), 160);
    // Restores the default text size, then checks the accessible names of the other controls.
    fixture.harness.context().textSize().setOverride(std::nullopt);
    EXPECT_TRUE(fixture.harness.accessible("Back to wallpapers"));
    EXPECT_TRUE(fixture.harness.accessible("Export original"));
    EXPECT_TRUE(fixture.harness.accessible("Add to playlist"));
    EXPECT_TRUE(fixture.harness.accessible("Set Lock Screen"));
}

// ---- The popovers ----

TEST(InfoPopoverGuiTest, ShowsTheFactsBelowTheButtonAndClosesOnEscapeAndOnAClickOutside) {
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    QQuickItem* page = fixture.open("13");
    ASSERT_NE(page, nullptr);
    QQuickItem* button = fixture.part("infoButton");
    ASSERT_NE(button, nullptr);
    // The button's top-right corner sits 18 px in from the window's right edge and 18 px down from
    // its top.
    const QPointF corner = button->mapToScene(QPointF(button->width(), 0));
    EXPECT_DOUBLE_EQ(corner.x(), 1100 - 18);
    EXPECT_DOUBLE_EQ(corner.y(), 18);
    ASSERT_TRUE(fixture.harness.accessible("Wallpaper information"));

    fixture.harness.click(button);
    // The page's flag is set by the click at once; the popup's `opened` is waited on separately.
    EXPECT_TRUE(page->property("infoPopover").toBool());
    QObject* popover = fixture.partObject("infoPopover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    EXPECT_DOUBLE_EQ(popover->property("width").toDouble(), 300);
    EXPECT_EQ(fixture.part("infoTitle")->property("text").toString(), "Coast");
    EXPECT_EQ(fixture.part("infoAuthor")->property("text").toString(), "Original by Mira Sol");
    auto* facts = fixture.part("infoFacts");
    const auto wallpaper = page->property("wallpaper").value<WallpaperValue>();
    // The facts line is built from the wallpaper's resolution and size text, joined by a middle
    // dot.
    EXPECT_EQ(facts->property("text").toString(), wallpaper.resolution() + " \u00B7 " + wallpaper.sizeText());

    // Escape hides the popover and clears the page's flag.
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(page->property("infoPopover").toBool());

    // The button toggles it; a click elsewhere closes it.
    fixture.harness.click(button);
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    // A second click on the button closes the popover again, clearing the flag as Escape did.
    fixture.harness.click(button);
    EXPECT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(page->property("infoPopover").toBool());
    fixture.harness.click(button);
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    // A click at (200, 200), away from the button and the popover, closes the popover too.
    QTest::mouseClick(&fixture.harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(page->property("infoPopover").toBool());

    // A wallpaper without a creator names "you".
    ASSERT_NE(fixture.open("12"), nullptr);
    EXPECT_EQ(fixture.part("infoAuthor")->property("text").toString(), "Original by you");
}

TEST(PlaylistPopoverGuiTest, ListsNoPlaylistThenThePlaylistsAndAChoiceAddsClosesAndConfirms) {
    DetailFixture fixture;
    ASSERT_NE(fixture.host, nullptr);
    QQuickItem* page = fixture.open("12");
    ASSERT_NE(page, nullptr);
    QQuickItem* button = fixture.part("playlistButton");
    fixture.harness.click(button);
    QObject* popover = fixture.partObject("playlistPopover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    EXPECT_TRUE(page->property("playlistPopover").toBool());
    // With no playlists, the popover shows its empty row and is at least 170 px wide. A second
    // click on the button closes it.
    EXPECT_TRUE(fixture.part("noPlaylist")->isVisible());
    EXPECT_GE(popover->property("width").toDouble(), 170);
    fixture.harness.click(button);
    EXPECT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(page->property("playlistPopover").toBool());

    // Two playlists are stored, with a 60 second interval and shuffle off. "Evening" already holds
    // 12 and "Morning" is empty.
    PersistentState state = fixture.model().state();
    const WallpaperPlaylist evening("A1B2C3D4-0000-4000-8000-000000000001", "Evening", {"12"}, 60, false);
    const WallpaperPlaylist morning("A1B2C3D4-0000-4000-8000-000000000002", "Morning", {}, 60, false);
    state.playlists = {evening, morning};
    fixture.model().setState(state);
    fixture.harness.click(button);
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    EXPECT_FALSE(fixture.part("noPlaylist")->isVisible());
    // Rows are named "playlist-" followed by the playlist's id.
    QQuickItem* first = fixture.part("playlist-A1B2C3D4-0000-4000-8000-000000000001");
    QQuickItem* second = fixture.part("playlist-A1B2C3D4-0000-4000-8000-000000000002");
    ASSERT_TRUE(first && second);
    // The popover's column places its rows on its next polish.
    EXPECT_TRUE(test::runUntil([&] { return first->y() < second->y(); })) << "in the stored order";
    EXPECT_EQ(second->property("text").toString(), "Morning");

    // Already in "Evening": the toast confirms and the playlist stays as it was.
    fixture.harness.click(first);
    EXPECT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(page->property("playlistPopover").toBool());
    EXPECT_EQ(fixture.model().toast(), "Added to Evening");
    EXPECT_EQ(fixture.saved().playlists.front().wallpaperIDs, std::vector<std::string>{"12"});
    fixture.harness.click(button);
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    // Choosing "Morning" adds 12 to it, and the confirmation names "Morning". It is the last
    // playlist in the saved state.
    fixture.harness.click(fixture.part("playlist-A1B2C3D4-0000-4000-8000-000000000002"));
    EXPECT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_EQ(fixture.model().toast(), "Added to Morning");
    EXPECT_EQ(fixture.saved().playlists.back().wallpaperIDs, std::vector<std::string>{"12"});
}
