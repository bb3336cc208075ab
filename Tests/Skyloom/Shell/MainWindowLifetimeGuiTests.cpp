// The main window's content lives only while the window is shown: closed, the window
// holds no page, no item and no media player; reopened, its content is made again from the
// model on the same page, search, selection and sheet, and a wallpaper playing on the desktop
// plays on through both.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstring>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"
#include "WallpaperCore/Support/Files.hpp"

namespace {

namespace test = vividra::test;
using vividra::AppModel;
using vividra::Page;

// Each launch wraps the model factory so that media previews are known before the window exists.
// The static helpers inspect the visual tree of the view directly, because what is checked is
// exactly which items, players and loaders exist.
class MainWindowLifetime : public testing::Test, public test::ShellFixture {
protected:
    // Builds three catalog records and their posters, a seed clip for video 1, and a saved state
    // marked as welcome already seen, so no welcome sheet opens at launch until a test asks for
    // one.
    MainWindowLifetime() {
        // Three videos, the first of them featured on Home, whose previews are cached.
        std::vector<vividra::Json> records;
        for (const auto& [key, title] : {std::pair{1, "Aurora"}, {2, "Beach"}, {3, "Canyon"}}) {
            // The last argument `10 * key` gives 10, 20 and 30, and the appended key makes each
            // record's string distinct.
            vividra::Json record = test::wallpaperRecord(key, title, 1, "2024-01-1" + std::to_string(key), 10 * key);
            record["duration_seconds"] = 2.0;
            records.push_back(record);
            // The red channel `40 * key` (40, 80, 120) gives each poster its own colour.
            resources.write("Posters/" + std::to_string(key) + ".jpg", test::jpegOf(QColor(40 * key, 90, 160)));
        }
        setCatalog(records);
        std::filesystem::create_directories(resources / "Seed");
        std::filesystem::copy_file(test::sharedClip(), resources / "Seed/1.mp4");
        vividra::PersistentState saved;
        saved.hasSeenWelcome = true;
        // The state is saved into the data folder before any launch, so the model reads it when it
        // starts.
        vividra::StateRepository(data.path()).save(saved);
        // The cached preview is kept so that `launched()` can hand the same asset to all three
        // wallpapers.
        preview = test::cachePreview(data, vividra::files::read(test::sharedClip())).asset;
    }

    // Launches normally, the model knowing the cached previews before the window is made,
    // and waits until the main window has the focus.
    QQuickView& launched() {
        auto environment = delegateEnvironment();
        // The original factory makes the model, then a manifest is set giving ids 1 to 3 distinct
        // `o` assets, one shared `p` jpg and the cached preview. Awaiting it before returning
        // means the window is made with previews already known.
        environment.makeModel = [this, make = environment.makeModel](const auto& resources, const auto& folder,
                                                                     auto& dialogs, auto* defaults) {
            auto made = make(resources, folder, dialogs, defaults);
            std::map<std::string, vividra::WallpaperAssets> assets;
            for (const char* id : {"1", "2", "3"}) {
                assets.emplace(id, vividra::WallpaperAssets{test::assetFor(std::string("o") + id),
                                                            test::assetFor("p", "jpg"), preview});
            }
            test::await(made->media().setManifest(vividra::MediaManifest(
                2, "test", *vividra::Url::parse("https://media.example.com/"), std::move(assets))));
            return made;
        };
        delegate = std::make_unique<vividra::AppDelegate>(
            vividra::Diagnostics::begin(vividra::PerformanceSpan::appLaunch, ""), std::move(environment));
        delegate->applicationDidFinishLaunching();
        QQuickView& window = *delegate->mainWindow();
        // Focus is waited for as well, because the close shortcut in `closedByKey` only reaches a
        // focused window.
        EXPECT_TRUE(test::runUntil([&] { return window.isExposed() && QGuiApplication::focusWindow() == &window; }));
        return window;
    }

    AppModel& model() const { return *delegate->model(); }

    vividra::MediaAsset preview;

    // Closes the window with its key once it has the focus, as the user does, and waits
    // until its content is gone.
    static bool closedByKey(QQuickView& window) {
        if (!test::runUntil([&] { return window.isExposed() && QGuiApplication::focusWindow() == &window; }))
            return false;
        // `Qt::ControlModifier` is the modifier Qt maps to Command on macOS, so this is the
        // platform's close-window shortcut.
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        return test::runUntil([&] {
            // Deferred deletions are flushed on every poll, so content scheduled for deletion is
            // actually destroyed within the wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !window.isVisible() && window.rootObject() == nullptr;
        });
    }

    static QQuickItem* named(const QQuickView& window, const QString& name) {
        // A closed window has no root object, so callers get null here instead of a crash.
        return window.rootObject() ? window.rootObject()->findChild<QQuickItem*>(name) : nullptr;
    }

    // The items in the window's visual tree, the pop-up layer Qt keeps on every window aside.
    static int itemCount(const QQuickView& window) {
        // Walks the tree depth-first with an explicit stack.
        int count = 0;
        const QList<QQuickItem*> top = window.contentItem()->childItems();
        std::vector<QQuickItem*> items(top.begin(), top.end());
        while (!items.empty()) {
            QQuickItem* item = items.back();
            items.pop_back();
            // Only the overlay item itself is left out of the count; its children are still walked
            // and counted, so a zero count means no content at all.
            if (std::strcmp(item->metaObject()->className(), "QQuickOverlay") != 0) ++count;
            for (QQuickItem* child : item->childItems()) items.push_back(child);
        }
        return count;
    }

    // The media players in the window's visual tree (list delegates have no object parent).
    static QList<QObject*> players(const QQuickView& window) {
        QList<QObject*> found;
        // The walk starts at the content item itself, and each item is searched only for direct
        // children, so every player is found once, under its visual parent.
        std::vector<QQuickItem*> items{window.contentItem()};
        while (!items.empty()) {
            QQuickItem* item = items.back();
            items.pop_back();
            if (auto* player = item->findChild<QObject*>(QStringLiteral("loopPlayer"), Qt::FindDirectChildrenOnly))
                found.push_back(player);
            for (QQuickItem* child : item->childItems()) items.push_back(child);
        }
        return found;
    }

    static bool heroPlaying(const QQuickView& window) {
        const QList<QObject*> found = players(window);
        // `playbackState` 1 is `PlayingState` in Qt Multimedia; requiring exactly one player also
        // catches a second, leftover hero player.
        return found.size() == 1 && found.front()->property("playbackState").toInt() == 1;
    }
};

TEST_F(MainWindowLifetime, AClosedWindowHoldsNoItemNoPlayerAndNoDecodedPosterAndReopensAsNew) {
    QQuickView& window = launched();
    ASSERT_TRUE(test::runUntil([&] { return heroPlaying(window); })) << "the hero plays on Home";
    // `QPointer`s become null when their objects are destroyed, which is how the test shows that
    // the close freed the old content.
    std::vector<QPointer<QObject>> made{window.rootObject(), named(window, "pageLoader")};
    for (QObject* player : players(window)) made.emplace_back(player);
    // Posters must have been decoded first, or the zero count after the close would prove nothing.
    ASSERT_TRUE(test::runUntil([] { return vividra::PosterCache::shared().count() > 0; })) << "posters shown";

    ASSERT_TRUE(closedByKey(window));
    EXPECT_EQ(delegate->mainWindow(), &window) << "the window itself stays";
    EXPECT_EQ(itemCount(window), 0);
    for (const QPointer<QObject>& object : made) EXPECT_TRUE(object.isNull()) << "content kept while closed";
    EXPECT_EQ(vividra::PosterCache::shared().count(), 0u);
    EXPECT_FALSE(model().browserVisible());

    // Reopened: one new content, sized to the window, with one hero player again.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    // The content is made synchronously inside the reopen call, not later when the window is
    // exposed.
    ASSERT_NE(window.rootObject(), nullptr) << "made before the window is on screen";
    EXPECT_GT(itemCount(window), 0);
    EXPECT_EQ(window.rootObject()->size(), QSizeF(window.size()));
    ASSERT_TRUE(test::runUntil([&] { return window.isExposed() && heroPlaying(window); }));
    EXPECT_TRUE(model().browserVisible());

    // Closed again, the same.
    QPointer<QObject> player = players(window).front();
    ASSERT_TRUE(closedByKey(window));
    EXPECT_TRUE(player.isNull());
}

TEST_F(MainWindowLifetime, ReopeningShowsTheSamePageSearchAndSelection) {
    QQuickView& window = launched();
    model().setPage(Page::library);
    model().setSearchText("Bea");
    model().setSearchVisible(true);
    // Status 1 is `Loader.Ready`, so the search field exists before the close.
    ASSERT_TRUE(test::runUntil([&] { return named(window, "searchLoader")->property("status").toInt() == 1; }));

    ASSERT_TRUE(closedByKey(window));
    delegate->openMain();
    ASSERT_TRUE(test::runUntil([&] { return window.isExposed(); }));
    EXPECT_EQ(model().page(), Page::library);
    EXPECT_EQ(model().searchText(), "Bea");
    EXPECT_TRUE(model().searchVisible());
    auto* page = named(window, "pageLoader");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->property("item").value<QQuickItem*>(), nullptr);
    EXPECT_EQ(page->property("item").value<QQuickItem*>()->objectName(), "libraryView");
    auto* search = named(window, "searchLoader");
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->property("active").toBool());
    auto* field = named(window, "searchField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), "Bea");
    EXPECT_TRUE(test::runUntil([&] { return window.activeFocusItem() != nullptr; })) << "the focus is back in the view";

    // A selected wallpaper's detail page comes back for the same wallpaper.
    model().setSearchVisible(false);
    // Wallpaper "2" is the record titled "Beach".
    model().setSelection(*model().wallpaper("2"));
    ASSERT_TRUE(closedByKey(window));
    delegate->openMain();
    // The selection is model state and survives the close, so it is checked without waiting; only
    // the detail loader's item is waited for.
    ASSERT_TRUE(model().selection());
    EXPECT_EQ(model().selection()->id(), "2");
    auto* detail = named(window, "detailLoader");
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return detail->property("item").value<QQuickItem*>() != nullptr; }));
    EXPECT_EQ(detail->property("shownId").toString(), "2");
    EXPECT_EQ(model().page(), Page::library);

    // A sheet the model asks for while the window is closed opens over the reopened one.
    model().setSelection(std::nullopt);
    ASSERT_TRUE(closedByKey(window));
    // The welcome flag is set while no content exists; the reopened window must read it from the
    // model and open the sheet.
    model().setWelcomeVisible(true);
    delegate->openMain();
    auto* welcome = named(window, "welcomeSheet");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(test::runUntil([&] {
        auto* sheet = welcome->property("item").value<QObject*>();
        return sheet != nullptr && sheet->property("opened").toBool();
    }));
}

TEST_F(MainWindowLifetime, AWallpaperPlayingOnTheDesktopPlaysOnWhileTheWindowClosesAndReopens) {
    QQuickView& window = launched();
    model().apply(*model().wallpaper("1"), "all", true);
    // Waits until the apply has no active or pending operation, so the session exists before it is
    // inspected.
    ASSERT_TRUE(test::runUntil([&] { return !model().activeOperation() && !model().operation(); }));
    ASSERT_FALSE(model().message()) << model().message()->detail;
    ASSERT_EQ(model().engine().sessions().size(), 1u);
    // Raw pointers to the session and its player are kept so that identity can be compared after
    // the reopen.
    const auto* session = model().engine().sessions().begin()->second.get();
    const vividra::DesktopPlayer* player = session->player.get();

    ASSERT_TRUE(closedByKey(window));
    // A rate above zero means the desktop player is still playing while the window is closed.
    EXPECT_GT(player->rate(), 0.0f) << "playing while the window is closed";
    delegate->openMain();
    ASSERT_TRUE(test::runUntil([&] { return window.isExposed() && heroPlaying(window); }));
    ASSERT_EQ(model().engine().sessions().size(), 1u);
    EXPECT_EQ(model().engine().sessions().begin()->second.get(), session) << "the same session";
    EXPECT_EQ(session->player.get(), player);
    EXPECT_GT(player->rate(), 0.0f);
    EXPECT_FALSE(player->hasFailed());
    EXPECT_EQ(model().engine().sessions().begin()->second->wallpaperID, "1");
}

}  // namespace
