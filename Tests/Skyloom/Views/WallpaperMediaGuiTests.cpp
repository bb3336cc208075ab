// The looping video and the wallpaper media view in a window on a real X display (grabs
// show video pixels there): the loop fills its frame, reports its first frame and one
// failure per source, and takes play, pause and volume in place; the media view shows the
// poster, then the cached preview over it, pauses with the main window, offers "Retry"
// after a playback failure, and keeps exactly one lease, on the file it shows.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Views/Controls/Poster.hpp"
#include "Skyloom/Views/Controls/WallpaperMediaController.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vividra;
using test::ViewHarness;

namespace {

// One blue clip for the whole program.
const fs::path& blueClip() {
    static const test::TempDir folder;
    static const fs::path clip = test::makeVideo(folder / "blue.mp4", {.seconds = 1.0, .colour = "blue"});
    return clip;
}

bool near(QRgb pixel, QColor expected, int tolerance = 40) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QObject* child(QQuickItem* root, const char* name) { return root->findChild<QObject*>(name); }

}  // namespace

// ---- The looping video alone ----

TEST(LoopVideoGuiTest, FillsItsFrameReportsTheFirstFrameOnceAndTakesPlayPauseAndVolumeInPlace) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: "white"
            property url clip
            property int firstFrames: 0
            property int failures: 0
            property string failure
            LoopVideo {
                objectName: "loop"
                x: 20; y: 20; width: 60; height: 160
                source: parent.clip
                onFirstFrame: parent.firstFrames += 1
                onFailed: function(source, message) { parent.failures += 1; parent.failure = message }
            }
        })");
    ASSERT_NE(root, nullptr);
    QObject* loop = child(root, "loop");
    QObject* player = child(root, "loopPlayer");
    ASSERT_TRUE(loop && player);
    EXPECT_EQ(child(root, "loopAudio"), nullptr) << "a silent loop opens no audio output";
    EXPECT_EQ(loop->property("opacity").toDouble(), 0.0) << "nothing, not even black, before a frame";

    root->setProperty("clip", QUrl::fromLocalFile(QString::fromStdString(blueClip().string())));
    ASSERT_TRUE(test::runUntil([&] { return root->property("firstFrames").toInt() > 0; }));
    EXPECT_EQ(loop->property("opacity").toDouble(), 1.0);
    // A tall frame over a wide clip: cropped, never letterboxed; nothing outside.
    ASSERT_TRUE(test::runUntil([&] {
        const QImage grab = harness.grab();
        return near(grab.pixel(22, 22), Qt::blue) && near(grab.pixel(77, 177), Qt::blue);
    }));
    EXPECT_EQ(harness.grab().pixel(85, 100) & 0xFFFFFF, 0xFFFFFFu);
    test::runUntil([] { return false; }, 1200ms);  // a loop later
    EXPECT_EQ(root->property("firstFrames").toInt(), 1) << "reported once per source";
    EXPECT_EQ(player->property("playbackState").toInt(), 1) << "still playing after one pass";

    // Silent, the player has no sound output; 0.5 gives it one at 0.5, and 0 then mutes it.
    EXPECT_EQ(player->property("audioOutput").value<QObject*>(), nullptr);
    loop->setProperty("volume", 0.5);
    QObject* audio = child(root, "loopAudio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(player->property("audioOutput").value<QObject*>(), audio);
    EXPECT_FALSE(audio->property("muted").toBool());
    EXPECT_DOUBLE_EQ(audio->property("volume").toDouble(), 0.5);
    loop->setProperty("volume", 0.0);
    EXPECT_TRUE(audio->property("muted").toBool());
    EXPECT_EQ(child(root, "loopAudio"), audio) << "one output, kept";
    EXPECT_EQ(player->property("playbackState").toInt(), 1) << "still playing after the output came";
    // Pause and play again keep the player; the rate follows the speed.
    loop->setProperty("playing", false);
    EXPECT_TRUE(test::runUntil([&] { return player->property("playbackState").toInt() == 2; }));
    loop->setProperty("speed", 1.5);
    loop->setProperty("playing", true);
    EXPECT_TRUE(test::runUntil([&] { return player->property("playbackState").toInt() == 1; }));
    EXPECT_DOUBLE_EQ(player->property("playbackRate").toDouble(), 1.5);
    EXPECT_EQ(child(root, "loopPlayer"), player);

    // A file that is no video: one failure, with the player's text; the surface hides.
    test::TempDir folder;
    const fs::path junk = folder.write("junk.mp4", "this is no video at all");
    root->setProperty("clip", QUrl::fromLocalFile(QString::fromStdString(junk.string())));
    ASSERT_TRUE(test::runUntil([&] { return root->property("failures").toInt() > 0; }));
    test::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(root->property("failures").toInt(), 1);
    EXPECT_FALSE(root->property("failure").toString().isEmpty());
    EXPECT_EQ(loop->property("opacity").toDouble(), 0.0);
    EXPECT_EQ(root->property("firstFrames").toInt(), 1) << "no first frame for the bad file";
}

// ---- The wallpaper media view ----

namespace {

// Holds the first resolve back until opened; counts every resolve. The held one then asks
// the store without its stop, as a store that finished before it saw the stop would.
struct Gate {
    bool holdFirst = false;
    bool open = false;
    int calls = 0;
};

QCoro::Task<MediaStore::Playback> gatedResolve(std::shared_ptr<Gate> gate, std::shared_ptr<MediaStore> store,
                                               Wallpaper wallpaper, bool original, std::string lease,
                                               std::stop_token stop) {
    const bool held = gate->holdFirst && ++gate->calls == 1;
    if (!gate->holdFirst) ++gate->calls;
    if (held) {
        while (!gate->open) co_await QCoro::sleepFor(10ms);
        co_return co_await store->resolvePlayback(std::move(wallpaper), original, std::move(lease));
    }
    co_return co_await store->resolvePlayback(std::move(wallpaper), original, std::move(lease), std::move(stop));
}

// Wallpaper 1 of the fixture's catalogue as a ten-second video, its poster a red picture
// among the resources and its preview the blue clip in the preview cache, vouched for by
// the ledger before the model is made.
class MediaFixture {
public:
    explicit MediaFixture(std::vector<std::string> arguments = {}) {
        harness.fixture.arguments = std::move(arguments);
        harness.fixture.resources.write("Posters/1.jpg", test::jpegOf(Qt::red));
        previewFile = fs::canonical(test::cachePreview(harness.fixture.data, clipBytes).file);
        test::await(harness.model().media().setManifest(
            MediaManifest(2, "test", *Url::parse("https://media.example.com/"),
                          {{"1", WallpaperAssets{test::assetFor("o1"), test::assetFor("p1", "jpg"), preview}}})));
        wallpaper = *harness.model().wallpaper("1");
        wallpaper.durationSeconds = 10;
        container = harness.loadText("import QtQuick\nRectangle { color: \"white\" }");
    }
    ~MediaFixture() { delete media; }

    // A media view of `shown` over the window's top-left 320 × 180, with the gate's resolve.
    WallpaperMediaController* show(const Wallpaper& shown, bool showFailure = true) {
        QQmlComponent component(&harness.engine());
        component.setData(QByteArray("import QtQuick\nimport Skyloom\nWallpaperMedia { width: 320; height: 180; "
                                     "showFailure: ") +
                              (showFailure ? "true" : "false") + " }",
                          QUrl(QStringLiteral("qrc:/qt/qml/Skyloom/Views/Media.qml")));
        QObject* created = component.beginCreate(harness.engine().rootContext());
        EXPECT_NE(created, nullptr) << component.errorString().toStdString();
        if (!created) return nullptr;
        created->setProperty("wallpaper", QVariant::fromValue(WallpaperValue(shown)));
        auto* controller = qobject_cast<WallpaperMediaController*>(created->property("controller").value<QObject*>());
        controller->setResolve([held = gate, store = harness.model().sharedMedia()](
                                   Wallpaper asked, bool original, std::string lease, std::stop_token stop) {
            return gatedResolve(held, store, std::move(asked), original, std::move(lease), std::move(stop));
        });
        component.completeCreate();
        media = qobject_cast<QQuickItem*>(created);
        media->setParentItem(container);
        return controller;
    }
    QQuickItem* part(const char* name) const { return media->findChild<QQuickItem*>(name); }
    QObject* player() const { return media->findChild<QObject*>("loopPlayer"); }
    // A point of the media away from the capsule and the box in its middle.
    QRgb centre() { return harness.grab().pixel(40, 30); }
    std::optional<fs::path> leased(const std::string& lease) {
        return test::await(harness.model().media().previewLease(lease));
    }
    static std::size_t firstFrames(bool succeeded) {
        const auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::previewFirstFrame);
        return static_cast<std::size_t>(
            std::ranges::count_if(samples, [&](const PerformanceSample& sample) { return sample.succeeded == succeeded; }));
    }

    ViewHarness harness;
    std::string clipBytes = test::readBytes(blueClip());
    MediaAsset preview = test::assetFor(clipBytes, "mp4");
    fs::path previewFile;
    Wallpaper wallpaper;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    QQuickItem* container = nullptr;
    QQuickItem* media = nullptr;
};

}  // namespace

TEST(WallpaperMediaGuiTest, ShowsThePosterThenTheCachedPreviewAndPausesWithTheMainWindowWithoutANewResolve) {
    MediaFixture fixture;
    ASSERT_NE(fixture.container, nullptr);
    PerformanceRecorder::shared().reset();
    fixture.gate->holdFirst = true;
    WallpaperMediaController* controller = fixture.show(fixture.wallpaper);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->loadKey(), "1-0-false-0");

    // The poster while the resolve is held, with the capsule over it.
    auto* poster = qobject_cast<Poster*>(fixture.part("mediaPoster"));
    ASSERT_TRUE(test::runUntil([&] { return poster->hasImage(); }));
    EXPECT_TRUE(controller->loading());
    EXPECT_TRUE(fixture.part("mediaLoading")->isVisible());
    EXPECT_TRUE(near(fixture.centre(), Qt::red)) << std::hex << fixture.centre();

    fixture.gate->open = true;
    ASSERT_TRUE(test::runUntil([&] { return MediaFixture::firstFrames(true) == 1; }));
    ASSERT_TRUE(test::runUntil([&] { return near(fixture.centre(), Qt::blue); })) << std::hex << fixture.centre();
    EXPECT_FALSE(fixture.part("mediaLoading")->isVisible());
    EXPECT_EQ(controller->source(), QUrl::fromLocalFile(QString::fromStdString(fixture.previewFile.string())));
    EXPECT_EQ(fixture.leased(controller->lease()), fixture.previewFile);

    // The main window hidden pauses; shown again, it plays on, with the same file.
    fixture.harness.model().setBrowserVisible(false);
    EXPECT_TRUE(test::runUntil([&] { return fixture.player()->property("playbackState").toInt() == 2; }));
    fixture.harness.model().setBrowserVisible(true);
    EXPECT_TRUE(test::runUntil([&] { return fixture.player()->property("playbackState").toInt() == 1; }));
    EXPECT_EQ(fixture.gate->calls, 1) << "no second resolve";
    EXPECT_EQ(MediaFixture::firstFrames(true), 1u);
    EXPECT_EQ(MediaFixture::firstFrames(false), 0u);

    // The view goes: its lease is given back.
    const std::string lease = controller->lease();
    delete fixture.media;
    fixture.media = nullptr;
    EXPECT_TRUE(test::runUntil([&] { return !fixture.leased(lease); }));
}

TEST(WallpaperMediaGuiTest, APlaybackFailureShowsItsTextWithRetryAndRetryPlaysTheReplacedFileInTheSameView) {
    MediaFixture fixture;
    ASSERT_NE(fixture.container, nullptr);
    PerformanceRecorder::shared().reset();
    Wallpaper imported = test::importRecord(-5, "Mine");
    imported.durationSeconds = 10;
    const fs::path file = fixture.harness.fixture.data.write("Imports/-5.mp4", "this is no video at all");
    WallpaperMediaController* controller = fixture.show(imported);
    ASSERT_NE(controller, nullptr);
    QSignalSpy failures(controller, &WallpaperMediaController::failureChanged);

    ASSERT_TRUE(test::runUntil([&] { return fixture.part("mediaFailure")->isVisible(); }));
    const QString text = controller->failure();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(fixture.part("mediaFailureText")->property("text").toString(), text);
    test::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(failures.count(), 1) << "the player's second error for the same file is dropped";
    EXPECT_EQ(MediaFixture::firstFrames(true), 0u);

    fs::copy_file(blueClip(), file, fs::copy_options::overwrite_existing);
    fixture.harness.click(fixture.part("mediaRetry"));
    EXPECT_EQ(controller->retries(), 1);
    EXPECT_EQ(controller->loadKey(), "-5-0-false-1");
    ASSERT_TRUE(test::runUntil([&] { return near(fixture.centre(), Qt::blue); })) << std::hex << fixture.centre();
    EXPECT_FALSE(fixture.part("mediaFailure")->isVisible());
    EXPECT_EQ(fixture.gate->calls, 2);
}

TEST(WallpaperMediaGuiTest, TheViewsRenderingShowsThePosterAloneAndAStillGetsNoVideoAndNoSpan) {
    struct Case {
        std::vector<std::string> arguments;
        double duration;
        int resolves;
    };
    for (const Case& each : {Case{{"--render-views"}, 10, 0}, Case{{}, 0, 1}}) {
        MediaFixture fixture(each.arguments);
        ASSERT_NE(fixture.container, nullptr);
        PerformanceRecorder::shared().reset();
        Wallpaper shown = fixture.wallpaper;
        shown.durationSeconds = each.duration;
        WallpaperMediaController* controller = fixture.show(shown);
        ASSERT_NE(controller, nullptr);
        auto* poster = qobject_cast<Poster*>(fixture.part("mediaPoster"));
        ASSERT_TRUE(test::runUntil([&] { return !controller->loading() && !poster->loading(); }));
        EXPECT_EQ(controller->source().isEmpty(), each.resolves == 0);
        EXPECT_FALSE(controller->showsVideo());
        EXPECT_FALSE(fixture.part("mediaLoading")->isVisible());
        EXPECT_EQ(fixture.player(), nullptr);
        EXPECT_EQ(fixture.gate->calls, each.resolves);
        EXPECT_TRUE(PerformanceRecorder::shared().samples(PerformanceSpan::previewFirstFrame).empty());
    }
}

TEST(MediaLeaseGuiTest, ARetryWhileTheFirstResolveIsHeldEndsWithOneLeaseOnTheFileShownWhichATrimKeeps) {
    MediaFixture fixture;
    ASSERT_NE(fixture.container, nullptr);
    WallpaperMediaController* controller = fixture.show(fixture.wallpaper);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return near(fixture.centre(), Qt::blue); }));
    const std::string shownFirst = controller->lease();

    // The next resolve is held; "Retry" starts another while it waits.
    fixture.gate->holdFirst = true;
    fixture.gate->calls = 0;
    controller->retry();
    const std::string heldLease = controller->lease();
    EXPECT_NE(heldLease, shownFirst);
    controller->retry();
    const std::string lastLease = controller->lease();
    ASSERT_TRUE(test::runUntil([&] { return !controller->loading() && controller->showsVideo(); }));
    ASSERT_TRUE(test::runUntil([&] { return near(fixture.centre(), Qt::blue); }));

    // The held resolve now leases the file after its load was stopped, and gives it back.
    fixture.gate->open = true;
    EXPECT_TRUE(test::runUntil([&] { return fixture.gate->calls == 2 && !fixture.leased(heldLease); }));
    test::runUntil([] { return false; }, 200ms);
    EXPECT_EQ(fixture.leased(heldLease), std::nullopt);
    EXPECT_EQ(fixture.leased(shownFirst), std::nullopt);
    EXPECT_EQ(fixture.leased(lastLease), fixture.previewFile);
    EXPECT_EQ(controller->source(), QUrl::fromLocalFile(QString::fromStdString(fixture.previewFile.string())));

    // Over the cache's limit a trim removes the older file, never the one on screen.
    const fs::path big = test::makeSparseFile(fixture.harness.fixture.data / "Cache/Previews/big.mp4",
                                              MediaStore::previewCacheCap, std::chrono::hours(1));
    fs::last_write_time(fixture.previewFile, fs::file_time_type::clock::now() - std::chrono::hours(2));
    test::await(fixture.harness.model().media().trimPreviewCache());
    EXPECT_TRUE(fs::exists(fixture.previewFile));
    EXPECT_FALSE(fs::exists(big));
}
