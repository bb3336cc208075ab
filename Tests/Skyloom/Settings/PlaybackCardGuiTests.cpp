// The Playback card on the real model: on a desktop without the system path it begins
// with the speed, and an advisory that blocks the running version puts its warning
// first; a stored speed that is no choice shows none and is never written back, while
// choosing "1.25×" saves it and the engine plays at it; a volume drag saves once per
// movement and the sound text follows; each pause switch saves its own rule; with the
// system path in use its switch, the served count, "Set Up…" and a disabled slider
// holding the stored level show, and switching it off saves the choice.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Model/SystemPathFixture.hpp"
#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Support/Environment.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace vividra;

QString playbackSubtitleOf(test::SettingsContent& content, const QString& row) {
    return test::findNamed(content.named(row), "rowSubtitle")->property("text").toString();
}

// The catalogue's two videos with their originals among the resources; a saved state
// with the given speed.
void videosAndSpeed(test::ViewHarness& harness, float speed) {
    harness.fixture.setCatalog({test::videoRecord(1, "Aurora"), test::videoRecord(2, "Beach")});
    fs::create_directories(harness.fixture.resources / "Seed");
    fs::copy_file(test::sharedClip(), harness.fixture.resources / "Seed/1.mp4");
    PersistentState saved;
    saved.settings.speed = speed;
    StateRepository(harness.fixture.data.path()).save(saved);
}

TEST(PlaybackCardTest, AnUnlistedSpeedStaysUnwrittenAndChoosingOneSavesItForTheEngine) {
    const test::TempDir config;
    test::ScopedEnvironment configHome("XDG_CONFIG_HOME");
    configHome.set(config.path().string());
    test::ViewHarness harness({440, 620});
    videosAndSpeed(harness, 2.0F);
    AppModel& model = harness.model();
    model.apply(*model.wallpaper("1"), "all", true);
    ASSERT_TRUE(test::runUntil([&] { return !model.operation() && !harness.fixture.desktop.players.created.empty(); }));
    const auto player = harness.fixture.desktop.players.created.back();
    EXPECT_EQ(player->rate, 2.0F);
    const fs::path stateFile = StateRepository(model.dataRoot()).file();
    const std::string before = platform::files::read(stateFile);

    test::SettingsContent content(harness);
    // No system path on this desktop: the card begins with the speed.
    const QStringList names = content.accessibleNames();
    EXPECT_EQ(names.indexOf("Playback Speed"), names.indexOf("Playback") + 1) << names.join(" | ").toStdString();
    QQuickItem* speed = content.named("playbackSpeed");
    EXPECT_EQ(speed->property("currentIndex").toInt(), -1);
    EXPECT_EQ(speed->property("displayText").toString(), "");
    EXPECT_EQ(platform::files::read(stateFile), before) << "opening the window writes nothing";

    content.click("playbackSpeed");
    auto* popup = speed->property("popup").value<QObject*>();
    ASSERT_TRUE(test::runUntil([&] { return popup->property("opened").toBool(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    QQuickItem* choice = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, choice), Q_ARG(int, 3));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->property("text").toString(), "1.25\u00D7");
    harness.click(choice);
    content.settle();
    EXPECT_EQ(test::ModelFixture::repositoryState(model).settings.speed, 1.25F);
    EXPECT_EQ(player->rate, 1.25F);
    EXPECT_EQ(speed->property("currentIndex").toInt(), 3);
    EXPECT_EQ(speed->property("displayText").toString(), "1.25\u00D7");

    // An advisory that blocks this version: its guidance and "Wallpaper Settings…" lead.
    MediaManifest manifest(2, "test", *Url::parse("https://media.vividra.example/"), {});
    manifest.nativeDesktop = NativeDesktopAdvisory{.blockedVersions = {"15"}, .message = "Paused for review."};
    model.setDeliveryManifest(manifest);
    content.settle();
    EXPECT_TRUE(test::inOrder(content.accessibleNames(),
                              {"Playback", "Keep Playing After Quit", "Wallpaper Settings\u2026", "Playback Speed"}));
    EXPECT_TRUE(playbackSubtitleOf(content, "systemPathWarningRow").startsWith("Paused for review. "));
    EXPECT_FALSE(content.accessibleNames().contains("Native Desktop"));
    content.click("wallpaperSettings");
    EXPECT_FALSE(model.message().has_value()) << "it only says so in the log";
}

TEST(PlaybackCardTest, AVolumeDragSavesOncePerMovementAndTheSoundTextFollowsTheSavedLevel) {
    test::ViewHarness harness({440, 620});
    AppModel& model = harness.model();
    test::SettingsContent content(harness);
    EXPECT_EQ(playbackSubtitleOf(content, "soundRow"), "Muted");
    QQuickItem* slider = content.reveal("wallpaperVolume");
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isEnabled());

    const auto saves = test::spyOn(model, "state");
    const auto at = [&](double fraction) {
        return slider->mapToScene(QPointF(slider->width() * fraction, slider->height() / 2)).toPoint();
    };
    QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, at(0.1));
    int movements = 0;
    for (const double fraction : {0.3, 0.45, 0.6, 0.8, 0.95}) {
        QTest::mouseMove(&harness.window(), at(fraction));
        content.settle();
        ++movements;
        const float level = model.volume();
        EXPECT_GT(level, 0.0F);
        EXPECT_EQ(level, static_cast<float>(slider->property("value").toDouble()));
        EXPECT_EQ(test::ModelFixture::repositoryState(model).settings.volume, level) << "saved at once";
        const auto percent = static_cast<long long>(std::trunc(level * 100.0F));
        EXPECT_EQ(playbackSubtitleOf(content, "soundRow"), QString("Volume %1%").arg(percent));
    }
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, at(0.95));
    content.settle();
    // The press itself moved the handle too: one stored state per movement, none at the release.
    EXPECT_EQ(saves->count(), movements + 1);
    EXPECT_EQ(test::findNamed(content.named("soundRow"), "rowTitle")->property("text").toString(), "Wallpaper Sound");
    EXPECT_EQ(content.named("soundRow")->property("symbol").toString(), "speaker.wave.2");

    // Each pause switch writes its own rule alone, one save each.
    using Rule = bool AppSettings::*;
    const struct {
        const char* name;
        Rule rule;
    } switches[] = {{"pauseLowPower", &AppSettings::pauseLowPower},
                    {"pauseBattery", &AppSettings::pauseBattery},
                    {"pauseFullscreen", &AppSettings::pauseFullscreen}};
    for (const auto& toggle : switches) {
        const AppSettings before = test::ModelFixture::repositoryState(model).settings;
        const int count = saves->count();
        content.click(toggle.name);
        AppSettings expected = before;
        expected.*toggle.rule = true;
        EXPECT_EQ(test::ModelFixture::repositoryState(model).settings, expected) << toggle.name;
        EXPECT_EQ(saves->count(), count + 1) << toggle.name;
        EXPECT_TRUE(content.named(toggle.name)->property("checked").toBool()) << toggle.name;
    }
    content.click("pauseBattery");
    EXPECT_FALSE(test::ModelFixture::repositoryState(model).settings.pauseBattery);
    EXPECT_TRUE(test::ModelFixture::repositoryState(model).settings.pauseLowPower);
}

class PlaybackCardSystemPathTest : public test::SystemPathTest {};

TEST_F(PlaybackCardSystemPathTest, InUseItShowsTheServedCountAndADisabledSliderAndSwitchingOffSavesIt) {
    fixture.desktop.screens.set({fixture.desktop.screens.screens().front()});
    PersistentState saved = *StateRepository(dataRoot()).load().state;
    saved.settings.volume = 0.6F;
    StateRepository(dataRoot()).save(saved);
    test::ViewHarness harness({440, 620});
    harness.useModel(makeModel());
    AppModel& model = harness.model();
    test::SettingsContent content(harness);

    EXPECT_TRUE(test::inOrder(content.accessibleNames(),
                              {"Playback", "Keep Playing After Quit", "macOS runs the desktop wallpaper independently",
                               "Native Desktop", "0 of 1 displays configured", "Set Up\u2026", "Playback Speed"}))
        << content.accessibleNames().join(" | ").toStdString();
    EXPECT_TRUE(content.named("keepPlaying")->property("checked").toBool()) << "unset counts as on";
    // Silent on the system path; the symbol and the disabled slider still show the stored level.
    EXPECT_FALSE(content.named("wallpaperVolume")->isEnabled());
    EXPECT_DOUBLE_EQ(content.named("wallpaperVolume")->property("value").toDouble(), static_cast<double>(0.6F));
    EXPECT_EQ(playbackSubtitleOf(content, "soundRow"), "Native desktop playback is silent");
    EXPECT_EQ(content.named("soundRow")->property("symbol").toString(), "speaker.wave.2");
    EXPECT_TRUE(content.named("pauseBattery")->isEnabled()) << "pause rules apply to either path";
    EXPECT_TRUE(content.named("playbackSpeed")->isEnabled());

    // "Set Up…" explains the setup, registers the extension and opens the system's settings.
    content.click("setUpNativeDesktop");
    ASSERT_TRUE(model.message().has_value());
    EXPECT_EQ(model.message()->title, "Keep your desktop animated");
    EXPECT_TRUE(runServicesUntil([&] { return !toolLog("registrations").empty(); }));
    ASSERT_TRUE(runServicesUntilIdle());
    EXPECT_EQ(model.message()->title, "Keep your desktop animated") << "registered without a failure";

    content.click("keepPlaying");
    ASSERT_TRUE(runServicesUntilIdle());
    ASSERT_TRUE(settle(model));
    content.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::ModelFixture::repositoryState(model).settings.nativeDesktopEnabled, std::optional(false));
    EXPECT_FALSE(content.named("keepPlaying")->property("checked").toBool());
    EXPECT_FALSE(content.accessibleNames().contains("Native Desktop"));
    EXPECT_TRUE(content.named("wallpaperVolume")->isEnabled());
    EXPECT_EQ(playbackSubtitleOf(content, "soundRow"), "Volume 60%");
    EXPECT_EQ(test::ModelFixture::repositoryState(model).settings.volume, 0.6F) << "the level stays as stored";
}

}  // namespace
