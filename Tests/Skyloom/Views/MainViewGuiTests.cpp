// The main window's content over a real model in a window on a private X display: the
// page of the model's page under the navigation bar, made afresh when it returns; the
// search panel hiding the page from the pointer and assistive technology and removing the
// bar, a detail page staying as it is beneath it; Escape hiding the panel, then stepping
// back; the sheets and the alert clearing their property however they close. The bar's
// tabs, buttons and logo; the bottom strip during a held apply, an import and a toast;
// files dropped on the window imported one call per file.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/TestMedia.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using test::ViewHarness;

namespace {

// Three videos, the first featured on Home, with their originals among the resources (so
// an apply needs no network); the window as large as the user trial's.
class MainViewFixture {
public:
    explicit MainViewFixture(bool logo = true) {
        harness.fixture.setCatalog({test::datedVideoRecord(1, "Aurora"), test::datedVideoRecord(2, "Beach"),
                                    test::datedVideoRecord(3, "Canyon")});
        harness.fixture.resources.write("categories.json",
                                        R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":1}]})");
        fs::create_directories(harness.fixture.resources / "Seed");
        for (const char* name : {"Seed/1.mp4", "Seed/2.mp4", "Seed/3.mp4"})
            fs::copy_file(test::sharedClip(), harness.fixture.resources / name);
        if (logo) {
            QImage picture(64, 64, QImage::Format_ARGB32);
            picture.fill(QColor(30, 140, 220));
            picture.save(QString::fromStdString((harness.fixture.resources / "logo.png").string()));
        }
        view = harness.load("Shell/MainView.qml");
    }

    AppModel& model() { return harness.model(); }

    // The item named `name` now (items a change took away are deleted first).
    QQuickItem* item(const QString& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return find(view, name);
    }
    // The page the page loader shows, or null.
    QQuickItem* page() { return loaded("pageLoader"); }
    QQuickItem* detailPage() { return loaded("detailLoader"); }
    QQuickItem* loaded(const QString& loader) {
        QQuickItem* holder = item(loader);
        return holder ? holder->property("item").value<QQuickItem*>() : nullptr;
    }
    // A control by its accessible name (items a change took away are deleted first).
    QQuickItem* named(const QString& name) {
        const auto node = accessible(name);
        return node ? qobject_cast<QQuickItem*>(node->object) : nullptr;
    }
    std::optional<test::AccessibleNode> accessible(const QString& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return harness.accessible(name);
    }
    // The accessibility nodes of items inside `root`.
    std::vector<test::AccessibleNode> nodesInside(QQuickItem* root) {
        std::vector<test::AccessibleNode> inside;
        for (const test::AccessibleNode& node : harness.accessibilityTree()) {
            auto* object = qobject_cast<QQuickItem*>(node.object);
            if (object != nullptr && (object == root || root->isAncestorOf(object))) inside.push_back(node);
        }
        return inside;
    }

    static QQuickItem* find(QQuickItem* root, const QString& name) {
        if (root == nullptr) return nullptr;
        if (root->objectName() == name) return root;
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find(child, name)) return found;
        }
        return nullptr;
    }

    ViewHarness harness{QSize(1280, 800)};
    QQuickItem* view = nullptr;
};

// The distance of an item's bottom edge from the bottom of the window.
double aboveBottom(MainViewFixture& fixture, QQuickItem* item) {
    return fixture.harness.window().height() - item->mapToScene(QPointF(0, item->height())).y();
}

}  // namespace

// ---- The page, the search panel and Escape ----

TEST(MainViewGuiTest, ThePageFollowsTheModelAndTheSearchPanelHidesItFromPointerAndAssistiveTechnology) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    // Home under the bar, 48 in from the sides and 56 from the top, nothing at the bottom.
    ASSERT_NE(fixture.item("homeList"), nullptr);
    QQuickItem* bar = fixture.item("navigationBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mapToScene(QPointF(0, 0)), QPointF(48, 56));
    EXPECT_DOUBLE_EQ(bar->width(), 1280 - 96);
    EXPECT_EQ(fixture.item("progressStrip")->property("item").value<QObject*>(), nullptr);
    EXPECT_EQ(fixture.item("toastStrip")->property("item").value<QObject*>(), nullptr);

    // The Library page is made afresh each time it is shown: its own flags start over.
    fixture.model().setPage(Page::library);
    QQuickItem* library = fixture.item("libraryView");
    ASSERT_NE(library, nullptr);
    library->setProperty("showTimeSettings", true);
    fixture.model().setPage(Page::explore);
    ASSERT_NE(fixture.item("explorePage"), nullptr);
    EXPECT_EQ(fixture.item("libraryView"), nullptr);
    fixture.model().setPage(Page::library);
    ASSERT_NE(fixture.item("libraryView"), nullptr);
    EXPECT_FALSE(fixture.item("libraryView")->property("showTimeSettings").toBool());

    // Home again; where "View Wallpaper" was, a click behind the panel opens nothing.
    fixture.model().setPage(Page::home);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (view = fixture.named("View Wallpaper")) != nullptr; }));
    const QPoint where = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
    QQuickItem* home = fixture.page();
    ASSERT_FALSE(fixture.nodesInside(home).empty());

    fixture.model().setSearchVisible(true);
    test::runOneTurn();
    ASSERT_NE(fixture.item("searchOverlay"), nullptr);
    EXPECT_EQ(fixture.item("navigationBar"), nullptr) << "no bar behind the panel";
    EXPECT_EQ(fixture.page(), home) << "the page stays, hidden";
    EXPECT_FALSE(home->isVisible());
    auto* blur = fixture.item("blurredPage")->property("item").value<QQuickItem*>();
    ASSERT_NE(blur, nullptr) << "the page is drawn blurred";
    EXPECT_EQ(blur->property("radius").toInt(), 24);
    for (const test::AccessibleNode& node : fixture.nodesInside(home))
        EXPECT_TRUE(node.state.invisible) << node.name.toStdString() << " is reachable behind the panel";
    const auto hidden = fixture.accessible("View Wallpaper");
    ASSERT_TRUE(hidden.has_value());
    EXPECT_TRUE(hidden->state.invisible);
    QTest::mouseClick(&fixture.harness.window(), Qt::LeftButton, Qt::NoModifier, where);
    test::runOneTurn();
    EXPECT_FALSE(fixture.model().selection()) << "the click reached the page behind the panel";

    // Escape hides the panel; the page and the bar are back, the page as it was.
    fixture.model().setSearchVisible(true);
    test::runOneTurn();
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_FALSE(fixture.model().searchVisible());
    EXPECT_EQ(fixture.page(), home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_NE(fixture.item("navigationBar"), nullptr);
    EXPECT_EQ(fixture.item("blurredPage")->property("item").value<QObject*>(), nullptr);
    EXPECT_FALSE(fixture.accessible("View Wallpaper")->state.invisible);
}

// The blurred copy behind the panel is the page as it shows: the hero's thumbnails keep
// their posters there (rounded in a layer of their own, they came out empty).
TEST(MainViewGuiTest, TheBlurredPageBehindTheSearchPanelKeepsTheHerosThumbnails) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    const QColor posters[] = {QColor(220, 40, 40), QColor(40, 200, 60), QColor(40, 80, 230)};
    for (int key = 1; key <= 3; ++key)
        fixture.harness.fixture.resources.write("Posters/" + std::to_string(key) + ".jpg",
                                                test::jpegOf(posters[key - 1]));
    // The page made again, with the posters there to be had.
    fixture.model().setPage(Page::explore);
    fixture.model().setPage(Page::home);
    std::vector<QQuickItem*> thumbnails;
    ASSERT_TRUE(test::runUntil([&] {
        thumbnails.clear();
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == "heroThumbnail" && item->isVisible()) thumbnails.push_back(item);
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(fixture.view);
        if (thumbnails.size() != 3) return false;
        for (QQuickItem* thumbnail : thumbnails) {
            const auto parts = thumbnail->findChildren<QQuickItem*>();
            if (std::none_of(parts.begin(), parts.end(),
                             [](QQuickItem* part) { return part->property("hasImage").toBool(); }))
                return false;
        }
        return true;
    })) << "three thumbnails with their posters";
    std::sort(thumbnails.begin(), thumbnails.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).x() < b->mapToScene(QPointF(0, 0)).x();
    });

    // The mean colour of the middle half of each thumbnail, as the window shows it.
    const auto middles = [&](const QImage& picture) {
        std::vector<QColor> means;
        for (QQuickItem* thumbnail : thumbnails) {
            const QRectF box = thumbnail->mapRectToScene(QRectF(0, 0, thumbnail->width(), thumbnail->height()));
            const QRect middle = box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4)
                                     .toRect()
                                     .intersected(picture.rect());
            long red = 0, green = 0, blue = 0, count = 0;
            for (int y = middle.top(); y <= middle.bottom(); ++y)
                for (int x = middle.left(); x <= middle.right(); ++x, ++count) {
                    const QColor pixel = picture.pixelColor(x, y);
                    red += pixel.red();
                    green += pixel.green();
                    blue += pixel.blue();
                }
            means.push_back(count == 0 ? QColor() : QColor(int(red / count), int(green / count), int(blue / count)));
        }
        return means;
    };
    // Each poster's own channel leads in the middle of its thumbnail, shown and behind the
    // panel (which dims the page); an empty thumbnail shows the grey of the page there.
    const auto lead = [](const QColor& colour, int channel) {
        const int values[] = {colour.red(), colour.green(), colour.blue()};
        return values[channel] - std::max(values[(channel + 1) % 3], values[(channel + 2) % 3]);
    };
    const std::vector<QColor> shown = middles(fixture.harness.grab());
    fixture.model().setSearchVisible(true);
    test::runOneTurn();
    ASSERT_NE(fixture.item("blurredPage")->property("item").value<QObject*>(), nullptr);
    const std::vector<QColor> blurred = middles(fixture.harness.grab());
    for (std::size_t index = 0; index < thumbnails.size(); ++index) {
        const int channel = static_cast<int>(index);  // red, green, blue
        EXPECT_GT(lead(shown[index], channel), 100) << "thumbnail " << index << " shown";
        EXPECT_GT(lead(blurred[index], channel), 50) << "thumbnail " << index << ": "
                                                     << blurred[index].name().toStdString() << " behind the panel";
    }
}

TEST(MainViewGuiTest, ADetailPageReplacesThePageStaysUnblurredUnderThePanelAndEscapeStepsBack) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    fixture.model().setPage(Page::explore);
    ASSERT_NE(fixture.item("explorePage"), nullptr);

    QMetaObject::invokeMethod(&fixture.model(), "open", Q_ARG(QString, "2"));
    QQuickItem* first = fixture.detailPage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->property("wallpaper").value<WallpaperValue>().id(), "2");
    EXPECT_EQ(fixture.page(), nullptr) << "the page goes with a detail page";
    EXPECT_EQ(fixture.item("navigationBar"), nullptr);
    EXPECT_EQ(first->property("size").toSizeF(), QSizeF(1280, 800));

    // Another wallpaper: a new page with its own state.
    first->setProperty("playing", false);
    QMetaObject::invokeMethod(&fixture.model(), "open", Q_ARG(QString, "3"));
    QQuickItem* second = fixture.detailPage();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->property("wallpaper").value<WallpaperValue>().id(), "3");
    EXPECT_TRUE(second->property("playing").toBool());

    // The panel over the detail page: the page is neither blurred nor hidden.
    fixture.model().setSearchVisible(true);
    test::runOneTurn();
    ASSERT_NE(fixture.item("searchOverlay"), nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(fixture.item("blurredPage")->property("item").value<QObject*>(), nullptr);

    // Escape hides the panel only; the next steps back to the first page, the next closes it.
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_FALSE(fixture.model().searchVisible());
    EXPECT_EQ(fixture.detailPage(), second);
    fixture.harness.key(Qt::Key_Escape);
    ASSERT_NE(fixture.detailPage(), nullptr);
    EXPECT_EQ(fixture.detailPage()->property("wallpaper").value<WallpaperValue>().id(), "2");
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_FALSE(fixture.model().selection());
    EXPECT_EQ(fixture.detailPage(), nullptr);
    ASSERT_NE(fixture.item("explorePage"), nullptr) << "the same page returns, made afresh";
    EXPECT_NE(fixture.item("navigationBar"), nullptr);
    // Escape on a page without a detail page changes nothing.
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_EQ(fixture.model().page(), Page::explore);
    EXPECT_FALSE(fixture.model().searchVisible());
}

// ---- Sheets and the alert ----

TEST(MainViewGuiTest, EverySheetAndTheAlertClearTheirPropertyHoweverTheyClose) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    AppModel& model = fixture.model();

    // The alert: title, detail and "OK", which clears the message.
    model.setMessage(UserMessage::make("Display unavailable", "Connect the selected display or choose All Displays."));
    QQuickItem* ok = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (ok = fixture.named("OK")) != nullptr && ok->isVisible(); }));
    const auto alert = fixture.accessible("Display unavailable");
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->role, QAccessible::AlertMessage);
    EXPECT_EQ(alert->description, "Connect the selected display or choose All Displays.");
    fixture.harness.click(ok);
    EXPECT_TRUE(test::runUntil([&] { return !model.message(); }));
    // A second message: Return presses "OK".
    model.setMessage(UserMessage::make("Could not save changes", ""));
    ASSERT_TRUE(test::runUntil([&] { return fixture.named("OK") != nullptr; }));
    fixture.harness.key(Qt::Key_Return);
    EXPECT_TRUE(test::runUntil([&] { return !model.message(); }));
    // Cleared by the model, the alert closes at once, before its deletion.
    model.setMessage(UserMessage::make("Wallpaper in use", ""));
    QQuickItem* alertLoader = MainViewFixture::find(fixture.view, "alertLoader");
    QPointer<QObject> shown;
    ASSERT_TRUE(test::runUntil([&] {
        shown = alertLoader->property("item").value<QObject*>();
        return shown && shown->property("opened").toBool();
    }));
    model.setMessage(std::nullopt);
    test::runOneTurn();
    EXPECT_TRUE(!shown || !shown->property("visible").toBool());

    // The create sheet over the search panel: Escape closes the sheet, not the panel.
    model.setSearchVisible(true);
    model.setCreatingPlaylist(true);
    ASSERT_TRUE(test::runUntil([&] { return fixture.named("Cancel") != nullptr; }));
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_TRUE(test::runUntil([&] { return !model.creatingPlaylist(); }));
    EXPECT_TRUE(model.searchVisible());
    model.setSearchVisible(false);

    // The picker gets its request; its own Cancel clears it without a commit; a new request
    // replaces the sheet, and the old one closing never clears the new one.
    int commits = 0;
    WallpaperPickerRequest request{.id = "A0000000-0000-4000-8000-000000000001", .title = "Choose night wallpaper"};
    request.commit = [&](const std::set<std::string>&) { ++commits; };
    model.setPicker(request);
    ASSERT_TRUE(test::runUntil([&] { return fixture.accessible("Choose night wallpaper").has_value(); }));
    WallpaperPickerRequest next = request;
    next.id = "A0000000-0000-4000-8000-000000000002";
    next.title = "Choose day wallpaper";
    model.setPicker(next);
    ASSERT_TRUE(test::runUntil([&] { return fixture.accessible("Choose day wallpaper").has_value(); }));
    EXPECT_FALSE(fixture.accessible("Choose night wallpaper").has_value());
    ASSERT_TRUE(model.picker());
    EXPECT_EQ(model.picker()->id, next.id);
    fixture.harness.click(fixture.named("Cancel"));
    EXPECT_TRUE(test::runUntil([&] { return !model.picker(); }));
    EXPECT_EQ(commits, 0);

    // The editor shows the playlist it was given; Escape clears it.
    model.setEditingPlaylist(WallpaperPlaylist("B0000000-0000-4000-8000-000000000001", "Evening", {}, 300, false));
    ASSERT_TRUE(test::runUntil([&] { return fixture.accessible("Edit Playlist").has_value(); }));
    fixture.harness.key(Qt::Key_Escape);
    EXPECT_TRUE(test::runUntil([&] { return !model.editingPlaylist(); }));

    // The welcome sheet ends through the model, which records that it was seen.
    model.setWelcomeVisible(true);
    QQuickItem* start = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (start = fixture.named("Start Browsing")) != nullptr; }));
    fixture.harness.click(start);
    EXPECT_TRUE(test::runUntil([&] { return !model.welcomeVisible(); }));
    EXPECT_TRUE(test::ModelFixture::repositoryState(model).hasSeenWelcome);
    EXPECT_FALSE(fixture.accessible("Start Browsing").has_value());
}

// ---- The navigation bar ----

TEST(NavigationBarGuiTest, TabsMarkTheCurrentPageAndTheButtonsActOnTheModel) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    AppModel& model = fixture.model();

    // Brand: the logo (named) and the name.
    const auto logo = fixture.accessible("Vividra logo");
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->rect.size(), QSize(32, 32));
    EXPECT_TRUE(fixture.accessible("Vividra").has_value());

    // Home is the one selected tab, in the selected colours; two separators.
    // Whether the accessibility walk reports the page's tab selected.
    auto selected = [&](const char* page) {
        QObject* tab = fixture.item(QStringLiteral("tab") + page);
        for (const test::AccessibleNode& node : fixture.harness.accessibilityTree())
            if (node.object == tab) return node.name == page && bool(node.state.selected);
        ADD_FAILURE() << "no tab " << page;
        return false;
    };
    EXPECT_TRUE(selected("Home"));
    EXPECT_FALSE(selected("Explore"));
    EXPECT_FALSE(selected("Library"));
    Design& design = fixture.harness.context().design();
    QQuickItem* homeTab = fixture.item("tabHome");
    ASSERT_NE(homeTab, nullptr);
    EXPECT_EQ(homeTab->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>(),
              design.selectedText());
    EXPECT_EQ(homeTab->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
              design.selectedFill());
    QQuickItem* exploreTab = fixture.item("tabExplore");
    EXPECT_EQ(exploreTab->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>(),
              design.primary());
    EXPECT_EQ(exploreTab->property("background").value<QQuickItem*>()->property("color").value<QColor>().alpha(), 0);
    int separators = 0;
    std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
        if (item->objectName() == "tabSeparator" && item->isVisible()) ++separators;
        for (QQuickItem* child : item->childItems()) count(child);
    };
    count(fixture.item("tabGroup"));
    EXPECT_EQ(separators, 2);

    // The current tab announces no change of page and only hides the panel; another tab
    // switches the page.
    QSignalSpy pageChanges(&model, &AppModel::pageChanged);
    fixture.harness.click(homeTab);
    EXPECT_EQ(pageChanges.count(), 0);
    fixture.harness.click(exploreTab);
    EXPECT_EQ(model.page(), Page::explore);
    EXPECT_TRUE(selected("Explore"));
    EXPECT_FALSE(selected("Home"));

    // Search opens the panel (the bar goes with it).
    fixture.harness.click(fixture.named("Search wallpapers"));
    EXPECT_TRUE(model.searchVisible());
    EXPECT_EQ(fixture.item("navigationBar"), nullptr);
    model.setSearchVisible(false);

    // Import opens the import panel; Settings calls the installed opener, or nothing.
    fixture.harness.click(fixture.named("Import wallpaper"));
    EXPECT_TRUE(model.hasImportPanel());
    EXPECT_EQ(fixture.harness.fixture.dialogs.openPanels.size(), 1u);
    fixture.harness.click(fixture.named("Settings"));
    int opened = 0;
    model.setShowSettings([&] { ++opened; });
    fixture.harness.click(fixture.named("Settings"));
    EXPECT_EQ(opened, 1);

    // 46 high at the largest text size, its texts grown.
    QQuickItem* name = fixture.item("brandName");
    const double nameSize = name->property("font").value<QFont>().pixelSize();
    fixture.harness.context().textSize().setOverride(11);
    test::runOneTurn();
    EXPECT_DOUBLE_EQ(fixture.item("navigationBar")->height(), 46);
    EXPECT_GT(name->property("font").value<QFont>().pixelSize(), nameSize);
}

TEST(NavigationBarGuiTest, WithoutALogoFileTheNameStandsAlone) {
    MainViewFixture fixture(/*logo=*/false);
    ASSERT_NE(fixture.view, nullptr);
    EXPECT_FALSE(fixture.accessible("Vividra logo").has_value());
    QQuickItem* name = fixture.item("brandName");
    ASSERT_NE(name, nullptr);
    EXPECT_DOUBLE_EQ(name->mapToScene(QPointF(0, 0)).x(), 48) << "the name starts the row";
}

// ---- The bottom strip ----

TEST(BottomStripGuiTest, AHeldApplyOffersCancelAnImportDoesNotAndAToastWaitsForTheOperation) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    AppModel& model = fixture.model();
    // The desktop's player never shows a first frame: the apply holds.
    fixture.harness.fixture.desktop.players.readyAtCreation = false;

    QMetaObject::invokeMethod(&model, "apply", Q_ARG(QString, "1"), Q_ARG(QVariant, QVariant()));
    QQuickItem* progress = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        progress = fixture.loaded("progressStrip");
        return progress != nullptr && fixture.item("cancelOperation") != nullptr;
    }));
    EXPECT_EQ(fixture.item("operationText")->property("text").toString(), "Preparing Aurora\u2026");
    EXPECT_DOUBLE_EQ(aboveBottom(fixture, progress), 20);
    EXPECT_NEAR(progress->mapToScene(QPointF(progress->width() / 2, 0)).x(), 640, 1) << "centred";
    // A detail page lifts it above its controls.
    QMetaObject::invokeMethod(&model, "open", Q_ARG(QString, "1"));
    ASSERT_NE(fixture.detailPage(), nullptr);
    EXPECT_DOUBLE_EQ(aboveBottom(fixture, progress), 105);

    // A toast meanwhile waits behind the operation.
    model.notify("Added to Evening");
    test::runOneTurn();
    EXPECT_EQ(fixture.loaded("toastStrip"), nullptr);

    // "Cancel" ends the apply; the toast shows where the progress was, above the detail
    // page's controls.
    fixture.harness.click(fixture.item("cancelOperation"));
    EXPECT_FALSE(model.operation());
    EXPECT_FALSE(model.applyingID());
    EXPECT_EQ(fixture.loaded("progressStrip"), nullptr);
    QQuickItem* toast = fixture.loaded("toastStrip");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(fixture.item("toastText")->property("text").toString(), "Added to Evening");
    EXPECT_DOUBLE_EQ(aboveBottom(fixture, toast), 105);
    // The toast's size is fixed: not the text size.
    const int toastSize = fixture.item("toastText")->property("font").value<QFont>().pixelSize();
    fixture.harness.context().textSize().setOverride(11);
    test::runOneTurn();
    EXPECT_EQ(fixture.item("toastText")->property("font").value<QFont>().pixelSize(), toastSize);

    // An operation without an apply (an import's) shows no "Cancel".
    model.setOperation("Importing 2 wallpapers\u2026");
    test::runOneTurn();
    ASSERT_NE(fixture.loaded("progressStrip"), nullptr);
    EXPECT_EQ(fixture.item("cancelOperation"), nullptr);
    EXPECT_EQ(fixture.loaded("toastStrip"), nullptr);
    model.setOperation(std::nullopt);
    test::runOneTurn();
    EXPECT_NE(fixture.loaded("toastStrip"), nullptr) << "the toast is back while it is still set";
}

// ---- Files dropped on the window ----

TEST(FileDropGuiTest, ThreeDroppedImagesAreThreeOneFileImportsAndADropWithoutAFileIsRefused) {
    MainViewFixture fixture;
    ASSERT_NE(fixture.view, nullptr);
    AppModel& model = fixture.model();
    test::TempDir files;
    QList<QUrl> urls;
    for (const char* name : {"red.png", "green.png", "blue.png"}) {
        test::makeImage(files / name, 64, 36, fs::path(name).stem().string());
        urls << QUrl::fromLocalFile(QString::fromStdString((files / name).string()));
    }
    urls << QUrl(QStringLiteral("https://example.com/not-a-file.png"));

    QStringList progress;
    QObject::connect(&model, &AppModel::operationChanged,
                     [&] { progress << QString::fromStdString(model.operation().value_or("-")); });
    QStringList toasts;
    QObject::connect(&model, &AppModel::toastChanged,
                     [&] { toasts << QString::fromStdString(model.toast().value_or("-")); });

    // Drags and drops as the window system delivers them.
    QWindow& window = fixture.harness.window();
    const QPoint point(640, 400);
    auto drop = [&](const QList<QUrl>& dropped) {
        QMimeData data;
        data.setUrls(dropped);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        QDropEvent event(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };

    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.com/a.mp4"))})) << "no file: refused";
    EXPECT_TRUE(drop(urls));
    ASSERT_TRUE(test::runUntil([&] { return model.state().imports.size() == 3 && !model.operation(); }));
    // One import per file: each says one wallpaper; the newest import comes first.
    for (const QString& text : progress) EXPECT_TRUE(text == "Importing 1 wallpaper\u2026" || text == "-") << text.toStdString();
    EXPECT_FALSE(toasts.isEmpty());
    for (const QString& text : toasts) EXPECT_TRUE(text == "Imported 1 wallpaper" || text == "-") << text.toStdString();
    const std::vector<Wallpaper> saved = test::ModelFixture::repositoryState(model).imports;
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].title, "blue");
    EXPECT_EQ(saved[1].title, "green");
    EXPECT_EQ(saved[2].title, "red");
    EXPECT_EQ(model.page(), Page::library);
    EXPECT_FALSE(model.message());
}
