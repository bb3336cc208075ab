// The run of "--render-views" on a real model with a small catalogue, its waits driven
// through the model's manual scheduler: the 27 pictures and their manifest in render
// order, the hero thumbnails drawn, the looks apart; entries in the way of the pictures and
// the manifest; a link, a FIFO or a user's file in place of the output folder; a saved playlist that must not play
// meanwhile; and a run stopped between two captures.
#include <gtest/gtest.h>

#include <QImage>
#include <QGuiApplication>
#include <QQuickItem>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Skyloom/ViewRendering/RenderEvidence.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/TestMedia.hpp"
#include "Support/UserFile.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using namespace std::chrono_literals;

namespace {

const std::string playlistID = "6C2A2E1E-1111-4A4A-8B8B-000000000001";

struct SceneSize {
    const char* scene;
    int width, height;
};
constexpr SceneSize browseScenes[] = {{"home", 1594, 1044},   {"explore", 1594, 1044}, {"library", 1594, 1044},
                                      {"empty", 1594, 1500},  {"detail", 1594, 1044},  {"search", 1594, 1044},
                                      {"minimum", 960, 680}};
constexpr SceneSize hostedScenes[] = {{"welcome", 620, 640}, {"settings", 440, 3600}};

// A model started with "--render-views" over three videos whose originals are among the
// resources (so that an apply would succeed) and a saved playlist of them that plays.
class RenderRun {
public:
    RenderRun() {
        std::vector<Json> records;
        for (const auto& [key, title] : {std::pair{11, "Aurora"}, std::pair{12, "Beach"}, std::pair{13, "Coast"}}) {
            Json record = test::wallpaperRecord(key, title, 1, "2024-01-1" + std::to_string(key), 10 * key);
            record["duration_seconds"] = 1.0;
            records.push_back(record);
            fs::create_directories(fixture().resources / "Seed");
            fs::copy_file(test::sharedClip(), fixture().resources / ("Seed/" + std::to_string(key) + ".mp4"));
        }
        fixture().setCatalog(records);
        fixture().arguments = {"Vividra", "--render-views"};
        saved.playlists = {WallpaperPlaylist(playlistID, "Mix", {"11", "12", "13"}, 10, false)};
        saved.automation = AutomationMode::playlist;
        saved.activePlaylist = playlistID;
        saved.history = {"12", "11"};
        saved.assignments = {{DesktopEngine::screenID(fixture().desktop.screens.screens().front()), "13"}};
    }

    test::ModelFixture& fixture() { return harness.fixture; }
    fs::path folder() { return harness.fixture.data / "RenderedViews"; }

    // Runs the render to its end, moving the scheduler on while it waits; returns what it
    // printed on standard output.
    std::string render() {
        StateRepository(fixture().data.path()).save(saved);
        AppModel& model = harness.model();
        bool finished = false;
        testing::internal::CaptureStdout();
        auto driven = [](AppModel& model, std::stop_token token, bool& finished) -> QCoro::Task<void> {
            co_await RenderEvidence::run(model, token);
            finished = true;
        }(model, stop.get_token(), finished);
        const bool ended = test::runUntil(
            [&] {
                if (finished) return true;
                if (beforeStep) beforeStep();
                if (advanceWhileStopped || !stop.stop_requested()) fixture().scheduler.advance(250ms);
                return false;
            },
            240s);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ended) << "the render did not end";
        return printed;
    }

    Json manifest() {
        std::ifstream in(folder() / "render-manifest.json");
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }

    QImage image(const std::string& name) { return QImage(QString::fromStdString((folder() / name).string())); }

    test::ViewHarness harness{QSize(1594, 1044)};
    PersistentState saved;
    // The run's stop, and what sees the run each time its clock moves on.
    std::stop_source stop;
    std::function<void()> beforeStep;
    // Whether the scheduler's time still moves on once the run is stopped.
    bool advanceWhileStopped = true;
};

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

TEST(RenderViewsGuiTest, TheRunDrawsEveryScenePerVariantListsItInOrderAndPlaysNothing) {
    RenderRun run;
    const std::string printed = run.render();
    EXPECT_EQ(printed, "Rendered own views to " + run.folder().string() + "\n");

    // The manifest: the browse scenes, then welcome and settings, variants inside scenes.
    const Json manifest = run.manifest();
    ASSERT_TRUE(manifest.is_array());
    ASSERT_EQ(manifest.size(), 27u);
    std::size_t index = 0;
    for (const SceneSize& scene : browseScenes) {
        for (const RenderEvidence::Variant& variant : RenderEvidence::variants()) {
            const Json& entry = manifest[index++];
            const Json expected{{"scene", scene.scene},
                                {"variant", std::string(variant.name)},
                                {"rendered", true},
                                {"width", scene.width},
                                {"height", scene.height},
                                {"textSize", std::string(variant.textSize)},
                                {"kind", "own NSHostingView bitmap; video held at original poster"}};
            EXPECT_EQ(entry, expected);
            const QImage image = run.image(std::string(scene.scene) + "-" + std::string(variant.name) + ".png");
            EXPECT_EQ(image.size(), QSize(scene.width * 2, scene.height * 2)) << scene.scene << " " << variant.name;
        }
    }
    for (const SceneSize& scene : hostedScenes) {
        for (const RenderEvidence::Variant& variant : RenderEvidence::variants()) {
            const Json& entry = manifest[index++];
            EXPECT_EQ(entry, (Json{{"scene", scene.scene},
                                   {"variant", std::string(variant.name)},
                                   {"rendered", true},
                                   {"textSize", std::string(variant.textSize)}}));
            const QImage image = run.image(std::string(scene.scene) + "-" + std::string(variant.name) + ".png");
            EXPECT_EQ(image.size(), QSize(scene.width * 2, scene.height * 2)) << scene.scene << " " << variant.name;
        }
    }
    // The document as written: pretty, keys sorted.
    std::ifstream in(run.folder() / "render-manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), json::writePretty(manifest));

    // The looks are apart, and the masked hero thumbnails are drawn.
    EXPECT_NE(run.image("home-light.png"), run.image("home-dark.png"));
    EXPECT_NE(run.image("home-dark.png"), run.image("home-dark-large-text.png"));
    EXPECT_NE(run.image("settings-dark.png"), run.image("settings-dark-large-text.png"));
    // Every picture is 8-bit RGBA; the bare welcome view, which has no background of its
    // own, is transparent around its content, and a page with its own background is opaque.
    for (const auto& entry : fs::directory_iterator(run.folder())) {
        if (entry.path().extension() != ".png") continue;
        std::ifstream png(entry.path(), std::ios::binary);
        char header[26] = {};
        ASSERT_TRUE(png.read(header, sizeof header)) << entry.path();
        EXPECT_EQ(static_cast<unsigned char>(header[25]), 6) << entry.path() << " is not 8-bit RGBA";
    }
    EXPECT_EQ(run.image("welcome-dark.png").pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(run.image("home-dark.png").pixelColor(1, 1).alpha(), 255);
    AppModel& model = run.harness.model();
    model.setSearchVisible(false);
    model.setPage(Page::home);
    QQuickItem* view = run.harness.load("Shell/MainView.qml");
    QQuickItem* thumbnail = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (thumbnail = findItem(view, "heroThumbnail")) != nullptr; }));
    const QPointF centre = thumbnail->mapToScene(QPointF(thumbnail->width() / 2, thumbnail->height() / 2));
    const QColor background = run.harness.context().design().background();
    EXPECT_NE(run.image("home-light.png").pixelColor((centre * 2).toPoint()).rgb(), background.rgb())
        << "the first hero thumbnail is not drawn";

    // The state stayed: no playlist step, no wallpaper on the desktop.
    EXPECT_TRUE(model.engine().sessions().empty());
    EXPECT_FALSE(model.hasAutomationTimer());
    const PersistentState after = test::ModelFixture::repositoryState(model);
    EXPECT_EQ(after.assignments, run.saved.assignments);
    EXPECT_EQ(after.history, run.saved.history);
    EXPECT_EQ(after.automation, AutomationMode::playlist);
    // The run leaves the model where its last scene put it.
    EXPECT_EQ(model.librarySection(), LibrarySection::imports);
    EXPECT_EQ(model.searchText(), "Rain On Window");
}

// The output's failures, apart from the full run above: each is a run of its own, and
// in suites of their own they run beside it.
TEST(RenderViewsBlockedPictureGuiTest, EntriesAtThePicturesNamesAreReplacedButAFolderFailsOnlyItsEntry) {
    RenderRun run;
    test::PlantedEntries planted;
    fs::create_directories(run.folder() / "home-light.png");
    planted.plant(run.folder() / "home-dark.png", test::Planted::link);
    planted.plant(run.folder() / "home-dark-large-text.png", test::Planted::danglingLink);
    planted.plant(run.folder() / "explore-light.png", test::Planted::fifo);
    planted.plant(run.folder() / "render-manifest.json", test::Planted::fifo);
    run.render();
    EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
    EXPECT_FALSE(planted.waitedOn());
    ASSERT_TRUE(test::isPlainFile(run.folder() / "render-manifest.json"));
    const Json manifest = run.manifest();
    ASSERT_EQ(manifest.size(), 27u);
    EXPECT_EQ(manifest[0]["scene"], "home");
    EXPECT_EQ(manifest[0]["variant"], "light");
    EXPECT_EQ(manifest[0]["rendered"], false);
    int rendered = 0;
    for (const Json& entry : manifest) rendered += entry["rendered"].get<bool>() ? 1 : 0;
    EXPECT_EQ(rendered, 26);
    EXPECT_TRUE(fs::is_directory(run.folder() / "home-light.png"));
    for (const char* name : {"home-dark.png", "home-dark-large-text.png", "explore-light.png"}) {
        EXPECT_TRUE(test::isPlainFile(run.folder() / name)) << name;
        EXPECT_EQ(run.image(name).size(), QSize(1594 * 2, 1044 * 2)) << name;
    }
}

namespace {

// A run over an output folder whose name is taken by `kind`: the entry is replaced by a real
// folder with every picture and the manifest, and nothing outside changes.
void expectOutputFolderReplaced(test::Planted kind) {
    SCOPED_TRACE(test::describe(kind));
    RenderRun run;
    test::PlantedEntries planted;
    planted.plant(run.folder(), kind, /*folderName*/ true);
    // Stopped from the start: every scene is still drawn and captured, without the waits
    // that let a view settle, which the output folder's rule does not need.
    run.stop.request_stop();
    run.advanceWhileStopped = false;
    const std::string printed = run.render();
    EXPECT_EQ(printed, "Rendered own views to " + run.folder().string() + "\n");
    EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
    EXPECT_FALSE(planted.waitedOn());
    ASSERT_EQ(fs::symlink_status(run.folder()).type(), fs::file_type::directory);
    const Json manifest = run.manifest();
    EXPECT_EQ(manifest.size(), 27u);
    for (const Json& entry : manifest) EXPECT_EQ(entry["rendered"], true) << entry.dump();
    EXPECT_EQ(run.image("settings-dark.png").size(), QSize(880, 7200));
}

}  // namespace

// Two runs per suite, so that the suites run beside the others.
TEST(RenderViewsOutputFolderGuiTest, ALinkOrADanglingLinkInPlaceOfTheOutputFolderIsReplaced) {
    for (const test::Planted kind : {test::Planted::link, test::Planted::danglingLink}) expectOutputFolderReplaced(kind);
}

TEST(RenderViewsOutputEntryGuiTest, AFifoInPlaceOfTheOutputFolderIsReplacedAndAUsersFileStays) {
    expectOutputFolderReplaced(test::Planted::fifo);

    // A user's file is kept as it was: every capture fails, no manifest can be written, and
    // the run still ends with its line.
    RenderRun run;
    const test::UserFile file(run.folder());
    run.stop.request_stop();
    run.advanceWhileStopped = false;
    const std::string printed = run.render();
    EXPECT_EQ(printed, "Rendered own views to " + run.folder().string() + "\n");
    EXPECT_TRUE(file.unchanged()) << file.describe();
    std::vector<std::string> pictures;
    for (const auto& entry : fs::recursive_directory_iterator(run.folder().parent_path())) {
        if (entry.path().extension() == ".png" || entry.path().filename() == "render-manifest.json") {
            pictures.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(pictures, std::vector<std::string>{}) << "written elsewhere in the data folder";
}

TEST(RenderViewsStoppedGuiTest, AStopEndsEveryWaitYetEverySceneIsStillCapturedListedAndAnnounced) {
    RenderRun run;
    const auto pictures = [&run] {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(run.folder(), error)) count += entry.path().extension() == ".png";
        return count;
    };
    // The stop comes once the second picture is written, inside the third's waits; from then
    // on the scheduler's time stands still while the rest is drawn.
    std::optional<std::chrono::nanoseconds> stoppedAt;
    run.beforeStep = [&] {
        if (!stoppedAt && pictures() >= 2) {
            run.stop.request_stop();
            stoppedAt = run.fixture().scheduler.now();
        }
    };
    run.advanceWhileStopped = false;
    const std::string printed = run.render();

    ASSERT_TRUE(stoppedAt);
    EXPECT_EQ(run.fixture().scheduler.now(), *stoppedAt) << "a wait outlived the stop";
    EXPECT_EQ(printed, "Rendered own views to " + run.folder().string() + "\n");
    EXPECT_EQ(pictures(), 27u);
    const Json manifest = run.manifest();
    ASSERT_EQ(manifest.size(), 27u);
    EXPECT_EQ(manifest.back()["scene"], "settings");
    EXPECT_EQ(manifest.back()["variant"], "dark-large-text");
    for (const Json& entry : manifest) EXPECT_EQ(entry["rendered"], true) << entry.dump();
    // The render's window is gone: it was off screen at (-5000, -5000).
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        EXPECT_FALSE(window->isVisible() && window->position() == QPoint(-5000, -5000));
    }
}
