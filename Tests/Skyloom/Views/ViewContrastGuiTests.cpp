// Every page, sheet and popup of the main window, the settings view and the welcome view,
// rendered in the four looks at the text factors 1.0 and 2.0: each visible text is
// readable against the pixels behind it, no label is elided, cut or broken inside a word,
// every popup is drawn on top of the page and opaque, and nothing prints a QML warning.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QWindow>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "Skyloom/Views/Design/DesignTokens.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewAudit.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using test::ViewHarness;

namespace {

struct LookCase {
    const char* name;
    platform::Look look;
};
constexpr LookCase looks[] = {{"light", {false, false}},
                              {"dark", {true, false}},
                              {"light high contrast", {false, true}},
                              {"dark high contrast", {true, true}}};
constexpr double textFactors[] = {1.0, 2.0};

QColor qColour(const designTokens::Rgba& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.alpha));
}

// The text colours the look's design fixes, kept and listed where they fall below the
// ratio: the faint token (placeholders, hints); the muted token, which on a card's surface
// in the dark look stays under 4.5; the favourite and red of destructive labels; and the
// colours over media, on the posters and videos that carry them.
std::vector<test::FixedTextColour> fixedColours(platform::Look look) {
    const designTokens::Variant variant = designTokens::variant(look);
    const QStringList media = {"WallpaperCard", "HomeHero", "PlaylistCard", "DetailView", "DetailControls",
                               "CategoryGrid", "PlaylistStripCell"};
    return {{qColour(designTokens::color(designTokens::Token::faint, variant)), "faint"},
            {qColour(designTokens::color(designTokens::Token::muted, variant)), "muted"},
            {qColour(designTokens::color(designTokens::Token::favorite, variant)), "favorite"},
            {qColour(designTokens::color(designTokens::NamedColor::red, variant)), "red"},
            {qColour(designTokens::OnMedia::text()), "OnMedia.text", media},
            {qColour(designTokens::OnMedia::secondaryText()), "OnMedia.secondaryText", media},
            {qColour(designTokens::OnMedia::mutedText()), "OnMedia.mutedText", media},
            {qColour(designTokens::OnMedia::faintText()), "OnMedia.faintText", media}};
}

// The first visible item named `name` under `root`.
QQuickItem* visibleItem(QQuickItem* root, const QString& name) {
    if (root == nullptr || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = visibleItem(child, name)) return found;
    return nullptr;
}

const std::string contrastPlaylistID = "6C2A2E1E-1111-4A4A-8B8B-000000000001";

// A walk through one view: each scene in every look and text factor, the texts checked
// (those inside the scene's scopes when it names any); the popups under the view opened
// one by one in the browse scenes.
class ViewWalk {
public:
    explicit ViewWalk(QSize size) : harness(size) {}

    struct Scene {
        std::string name;
        std::function<void(AppModel&)> enter;
        // Items whose texts count (the open sheet over a dimmed page); empty: all.
        std::function<std::vector<QQuickItem*>()> scopes;
        bool popups = false;
        // A view that scrolls: its texts are checked page by page (objectName; empty: none).
        QString scroller = {};
    };

    // Audits the texts where they show, page by page of `scroller` when there is one.
    void auditPages(const std::string& where, const Scene& scene, platform::Look look) {
        const std::vector<QQuickItem*> scopes = scene.scopes ? scene.scopes() : std::vector<QQuickItem*>{};
        QQuickItem* scroller = scene.scroller.isEmpty() ? nullptr : harness.item(scene.scroller);
        if (scroller == nullptr) {
            record(test::auditTexts(harness.window(), where, scopes, fixedColours(look)));
            return;
        }
        const double end = scroller->property("contentHeight").toDouble() - scroller->height();
        for (double top = 0;; top = std::min(top + scroller->height() - 40, end)) {
            scroller->setProperty("contentY", top);
            settle();
            record(test::auditTexts(harness.window(), where + ", at " + std::to_string(int(top)), scopes,
                                    fixedColours(look)));
            if (top >= end) break;
        }
        scroller->setProperty("contentY", 0);
        settle();
    }

    void walk(const std::vector<Scene>& scenes) {
        for (const Scene& scene : scenes) {
            scene.enter(harness.model());
            settle();
            // The popups, which dominate the run's time, in each look at one of the factors in
            // turn (light and light high contrast at 1.0, the dark looks at 2.0).
            int combination = 0;
            for (const LookCase& look : looks) {
                for (double factor : textFactors) {
                    harness.model().appearance().setOverride(look.look);
                    harness.textScaling.set(factor);
                    settle();
                    const std::string where =
                        scene.name + ", " + look.name + ", text " + std::to_string(factor).substr(0, 3);
                    auditPages(where, scene, look.look);
                    const bool popupTurn = (combination / 2 + combination % 2) % 2 == 0;
                    ++combination;
                    if (scene.popups && popupTurn) walkPopups(where, look.look);
                }
            }
        }
        harness.textScaling.set(std::nullopt);
        harness.model().appearance().setOverride(std::nullopt);
    }

    void settle() {
        for (int turn = 0; turn < 3; ++turn) test::runOneTurn();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickTest::qWaitForPolish(&harness.window());
    }

    // The open popup's own item: its panel's parent.
    static QQuickItem* popupItem(QObject* popup) {
        auto* panel = popup->property("background").value<QQuickItem*>();
        return panel ? panel->parentItem() : nullptr;
    }

    void walkPopups(const std::string& where, platform::Look look) {
        for (QObject* popup : test::popupsUnder(harness.root())) {
            if (popup->property("visible").toBool()) continue;
            QMetaObject::invokeMethod(popup, "open");
            if (!test::runUntil([&] { return popup->property("opened").toBool(); })) {
                faults.push_back(where + ": " + popup->metaObject()->className() + " does not open");
                continue;
            }
            settle();
            const std::string name = where + ", " + popup->metaObject()->className();
            for (const std::string& fault : test::auditLayering(harness.window(), popup, name)) faults.push_back(fault);
            if (QQuickItem* item = popupItem(popup))
                record(test::auditTexts(harness.window(), name, {item}, fixedColours(look)));
            QMetaObject::invokeMethod(popup, "close");
            test::runUntil([&] { return !popup->property("visible").toBool(); });
            ++popupsOpened;
        }
    }

    void record(const test::TextAudit& audit) {
        faults.insert(faults.end(), audit.faults.begin(), audit.faults.end());
        for (const std::string& line : audit.kept) kept.insert(line);
        measured += audit.measured;
    }

    void report() const {
        for (const std::string& line : kept) std::cout << "kept: " << line << '\n';
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
    }

    ViewHarness harness;
    std::vector<std::string> faults;
    std::set<std::string> kept;
    int measured = 0;
    int popupsOpened = 0;
};

// Three videos with posters, the first light (under the brand name on Home), featured and
// in a category; a saved playlist, a favourite and a recent wallpaper; the welcome seen.
void prepare(test::ModelFixture& fixture) {
    fixture.setCatalog({test::datedVideoRecord(1, "Aurora Drift"), test::datedVideoRecord(2, "Beach"),
                        test::datedVideoRecord(3, "Canyon")});
    fixture.resources.write("categories.json",
                            R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":1},)"
                            R"({"id":2,"category_name":"Downloaded Originals","wallpaper_key":2}]})");
    const QColor posters[] = {QColor(236, 240, 244), QColor(40, 90, 160), QColor(200, 120, 60)};
    for (int key = 1; key <= 3; ++key)
        fixture.resources.write("Posters/" + std::to_string(key) + ".jpg", test::jpegOf(posters[key - 1]));
    fs::create_directories(fixture.resources / "Seed");
    for (const char* name : {"Seed/1.mp4", "Seed/2.mp4", "Seed/3.mp4"})
        fs::copy_file(test::sharedClip(), fixture.resources / name);
    PersistentState saved;
    saved.hasSeenWelcome = true;
    saved.favorites = {"2"};
    saved.favoriteHistory = {"2"};
    saved.history = {"1", "3"};
    saved.playlists = {WallpaperPlaylist(contrastPlaylistID, "Evening Mix", {"1", "2"}, 300, false)};
    StateRepository(fixture.data.path()).save(saved);
}

}  // namespace

TEST(ViewContrastGuiTest, EveryPageSheetAndPopupOfTheMainWindowIsReadableUncutAndOnTop) {
    test::QmlWarningCatcher warnings;
    ViewWalk walk(QSize(1280, 800));
    prepare(walk.harness.fixture);
    ASSERT_NE(walk.harness.load("Shell/MainView.qml"), nullptr);
    AppModel& model = walk.harness.model();
    const auto named = [&](const char* name) {
        return [&walk, name] {
            QQuickItem* item = walk.harness.item(name);
            auto* shown = item ? item->property("item").value<QQuickItem*>() : nullptr;
            return std::vector<QQuickItem*>{shown ? shown : item};
        };
    };
    const auto openSheets = [&] {
        std::vector<QQuickItem*> scopes;
        for (QQuickItem* child : walk.harness.window().contentItem()->childItems())
            if (child->inherits("QQuickOverlay")) scopes.push_back(child);
        return scopes;
    };
    const auto reset = [](AppModel& model) {
        model.setSelection(std::nullopt);
        model.setSearchVisible(false);
        model.setSearchText("");
        model.setPage(Page::home);
    };
    WallpaperPickerRequest request{.id = "A0000000-0000-4000-8000-000000000001", .title = "Choose night wallpaper"};
    request.commit = [](const std::set<std::string>&) {};

    walk.walk({
        {"Home", [&](AppModel& model) { reset(model); }, {}, true},
        {"Explore", [&](AppModel& model) { model.setPage(Page::explore); }, {}, true},
        {"Library",
         [&](AppModel& model) {
             model.setPage(Page::library);
             model.setLibrarySection(LibrarySection::saved);
         },
         {},
         true},
        {"Library downloads",
         [&](AppModel& model) { model.setLibrarySection(LibrarySection::downloaded); },
         {},
         false},
        {"Detail", [&](AppModel& model) { model.setSelection(model.wallpaper("1")); }, {}, true},
        {"Search suggestions",
         [&](AppModel& model) {
             reset(model);
             model.setSearchVisible(true);
         },
         named("searchLoader"),
         false},
        // Typed as a user types: "A", a pause, then the rest, the rows shrinking meanwhile.
        {"Search results",
         [&](AppModel& model) {
             model.setSearchText("A");
             walk.settle();
             model.setSearchText("Aurora");
         },
         named("searchLoader"),
         false},
        // A click on the result, as a user opens it.
        {"Detail from a search result",
         [&](AppModel& model) {
             QQuickItem* card = visibleItem(walk.harness.item("searchLoader"), "wallpaperCard");
             ASSERT_NE(card, nullptr);
             walk.harness.click(card);
             ASSERT_TRUE(test::runUntil([&] { return model.selection().has_value(); }));
         },
         {},
         false},
        {"Create playlist sheet",
         [&](AppModel& model) {
             reset(model);
             model.setCreatingPlaylist(true);
         },
         openSheets,
         false},
        {"Playlist editor",
         [&](AppModel& model) {
             model.setCreatingPlaylist(false);
             model.setEditingPlaylist(model.state().playlists.front());
         },
         openSheets,
         false},
        {"Wallpaper picker",
         [&](AppModel& model) {
             model.setEditingPlaylist(std::nullopt);
             model.setPicker(request);
         },
         openSheets,
         false},
        {"Alert",
         [&](AppModel& model) {
             model.setPicker(std::nullopt);
             model.setMessage(UserMessage::make("Display unavailable",
                                                "Connect the selected display or choose All Displays."));
         },
         openSheets,
         false},
        {"Welcome sheet",
         [&](AppModel& model) {
             model.setMessage(std::nullopt);
             model.setWelcomeVisible(true);
         },
         openSheets,
         false},
    });
    model.setWelcomeVisible(false);
    walk.settle();
    walk.report();
    EXPECT_GT(walk.measured, 500);
    EXPECT_GT(walk.popupsOpened, 16) << "every popup of the four browse scenes, once per look";
    EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
}

TEST(ViewContrastGuiTest, TheSettingsAndWelcomeViewsAreReadableAndUncut) {
    test::QmlWarningCatcher warnings;
    {
        ViewWalk walk(QSize(440, 1000));
        prepare(walk.harness.fixture);
        ASSERT_NE(walk.harness.load("Settings/SettingsView.qml"), nullptr);
        const ViewWalk::Scene settings{"Settings", [](AppModel&) {}, {}, true, "settingsScroller"};
        walk.walk({settings});
        // The largest text step: the pickers (the speed's too) show their choice whole.
        walk.harness.context().textSize().setOverride(11);
        walk.settle();
        walk.auditPages("Settings, largest text", settings, {});
        walk.harness.context().textSize().setOverride(std::nullopt);
        // The controls' palettes hold in a window that is not the active one, too.
        QWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        ASSERT_TRUE(test::runUntil([&] { return QGuiApplication::focusWindow() == &other; }));
        for (const LookCase& look : looks) {
            walk.harness.model().appearance().setOverride(look.look);
            walk.settle();
            walk.record(test::auditTexts(walk.harness.window(), std::string("Settings, inactive, ") + look.name, {},
                                         fixedColours(look.look)));
        }
        walk.report();
        EXPECT_GT(walk.measured, 40);
    }
    {
        ViewWalk walk(QSize(620, 640));
        prepare(walk.harness.fixture);
        ASSERT_NE(walk.harness.load("Welcome/WelcomeView.qml"), nullptr);
        walk.walk({{"Welcome view", [](AppModel&) {}, {}, false}});
        walk.report();
        EXPECT_GT(walk.measured, 10);
    }
    EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
}
