// The per-surface rule on real renderers: each surface's display picks its own preference
// values, the managed surface follows the desktop configuration instead, a preferences
// change animates only when occlusion or full screen changed, and the recompute
// substitutes "locked" and never animates. The managed desktop's refresh on the same
// renderers: each display its own video, a speed change that keeps a variant's position.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

// An empty subclass, so these tests and the ManagedDesktopSurfacesTest alias share one fixture.
class SurfacePolicyTest : public managedTest::ManagedSurfaceFixture {};

TEST_F(SurfacePolicyTest, EachSurfaceReadsItsOwnDisplaysValuesAndTheManagedOneTheConfiguration) {
    // No assignments at speed 1.4: only the speed matters here, and the managed surface on display
    // 3 should take it.
    writeConfiguration({}, 1.4);
    desktop.reload();
    // Display 3 is user-paused, 5 is occluded while pauseWhenOccluded is on, 6 is full screen, and
    // 4 is in no list.
    writePrefs(R"({"userPaused":false,"alwaysPauseDesktop":false,"pauseWhenOccluded":true,"desktopOccluded":false,)"
               R"("pausedDisplays":[3],"occludedDisplays":[5],"fullscreenDisplays":[6]})");
    prefs.reload();
    auto paused3 = surface(3, "V", "S3");
    auto plain4 = surface(4, "V", "S4");
    auto occluded5 = surface(5, "V", "S5");
    auto fullscreen6 = surface(6, "V", "S6");
    auto nowhere = surface(std::nullopt, "V", "S0");
    auto managed3 = surface(3, "skyloom-desktop", "M3");
    // A second context on display 4 with no renderer, which the policy pass meets alongside the
    // real surfaces.
    state.installContext({.contextId = 99, .displayID = 4, .videoID = "V"}, {4, "no-renderer"});
    // The speed set by hand is expected back at 1.0 after the policy pass, while the managed
    // surface takes the configured 1.4.
    plain4->setPlaybackSpeed(1.3);

    prefs.applyPolicies("default", "active", PowerState{}, false);
    EXPECT_EQ(settled(*paused3), PlaybackPolicy::paused) << "display 3 is paused by the user";
    EXPECT_EQ(settled(*plain4), PlaybackPolicy::full) << "display 4 is not";
    EXPECT_EQ(settled(*occluded5), PlaybackPolicy::paused);
    EXPECT_EQ(settled(*fullscreen6), PlaybackPolicy::paused);
    EXPECT_EQ(settled(*nowhere), PlaybackPolicy::paused) << "no display: any full-screen display counts";
    EXPECT_EQ(settled(*managed3), PlaybackPolicy::full) << "the managed surface ignores the preferences";
    EXPECT_EQ(managed3->playbackSpeed(), 1.4) << "at the configured speed";
    EXPECT_EQ(plain4->playbackSpeed(), 1.0);

    // With the per-display lists gone, userPaused alone now pauses every plain surface, including
    // 5, although pauseWhenOccluded is off.
    writePrefs(R"({"userPaused":true,"alwaysPauseDesktop":true,"pauseWhenOccluded":false,"desktopOccluded":false})");
    prefs.reload();
    prefs.applyPolicies("default", "active", PowerState{.isOnBattery = true, .batteryLevel = 50}, false);
    EXPECT_EQ(settled(*plain4), PlaybackPolicy::paused);
    EXPECT_EQ(settled(*occluded5), PlaybackPolicy::paused);
    EXPECT_EQ(settled(*managed3), PlaybackPolicy::reduced) << "paused by the user, the managed one still plays";
    EXPECT_EQ(managed3->playbackSpeed(), 1.4);
}

TEST_F(SurfacePolicyTest, APreferencesChangeAnimatesOnlyWhenOcclusionOrFullScreenChanged) {
    auto renderer = surface(4, "V", "S4");
    // The prefix carries this renderer's debug id, so the counts below see only its applyPolicy
    // lines.
    const std::string line = fmt::format("  [applyPolicy #{}] ", renderer->debugID());
    prefs.observeChanges();
    // Registering twice would log each post twice and break the exact counts that change() waits
    // for.
    prefs.observeChanges();  // once only

    // Each step writes the file, posts the change, and waits until the expected transition line
    // has appeared exactly `times` times.
    const auto change = [&](const std::string& text, const std::string& expected, int times = 1) {
        writePrefs(text);
        ASSERT_TRUE(notifications.post(WallpaperPrefs::prefsChangedNotification));
        ASSERT_TRUE(test::eventually([&] { return count(line + expected) == times; })) << expected;
    };
    const std::string base = R"({"alwaysPauseDesktop":false,"pauseWhenOccluded":false,"desktopOccluded":false,)";
    // Only userPaused changed, so no animation.
    change(base + R"("userPaused":true})", "full → paused animated=false");
    // Display 9 is not this surface's display, but the occluded set still changed, and that alone
    // animates the resume.
    change(base + R"("userPaused":false,"occludedDisplays":[9]})", "paused → full animated=true");
    // The occluded set is unchanged, so the pause of display 4 does not animate. The same line
    // appeared once before, hence a count of 2.
    change(base + R"("userPaused":false,"occludedDisplays":[9],"pausedDisplays":[4]})", "full → paused animated=false",
           2);

    // While the screen is locked the change applies the stored presentation mode, not "locked".
    state.setPresentationMode("default");
    state.setScreenLocked(true);
    change(base + R"("userPaused":false,"occludedDisplays":[9]})", "paused → full animated=false");
    // A changed full-screen set, here naming display 4 itself, animates the pause.
    change(base + R"("userPaused":false,"occludedDisplays":[9],"fullscreenDisplays":[4]})",
           "full → paused animated=true");
}

TEST_F(SurfacePolicyTest, TheRecomputeSubstitutesLockedAndNeverAnimates) {
    auto renderer = surface(4, "V", "S4");
    writePrefs(R"({"userPaused":false,"alwaysPauseDesktop":true,"pauseWhenOccluded":false,"desktopOccluded":false})");
    prefs.reload();
    // "default" is the stored mode, and with alwaysPauseDesktop it pauses the desktop.
    state.setPresentationMode("default");

    recompute();
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::paused) << "the desktop is always paused";
    state.setScreenLocked(true);
    recompute();
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::full) << "the lock screen shows it on purpose";
    state.setScreenLocked(false);
    recompute();
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::paused) << "after the unlock the agent's mode again";
    // Three transitions in all (full→paused, paused→full, full→paused), none of them animated.
    EXPECT_EQ(count("animated=true"), 0);
    EXPECT_EQ(count("animated=false"), 3);
}

using ManagedDesktopSurfacesTest = SurfacePolicyTest;

TEST_F(ManagedDesktopSurfacesTest, EachManagedSurfacePlaysTheVideoOfItsOwnDisplay) {
    const auto a = library.addVideo(test::clip("first.mp4", 64, 36, 10, 1.0));
    const auto b = library.addVideo(test::clip("second.mp4", 64, 36, 10, 1.0));
    ASSERT_TRUE(a && b);
    // Each display's own assignment, keyed by the fake outputs 66 and 67.
    writeConfiguration({{"display-66", *a}, {"display-67", *b}});
    auto left = surface(66, "skyloom-desktop", "L");
    auto right = surface(67, "skyloom-desktop", "R");
    // A plain surface on display 67, which the refresh should leave on the default clip.
    auto other = surface(67, "V", "O");

    refresh();
    EXPECT_EQ(left->diagnosticAssetURL(), *library.videoURL(*a));
    EXPECT_EQ(right->diagnosticAssetURL(), *library.videoURL(*b)) << "displays without EDID keep apart";
    EXPECT_EQ(other->diagnosticAssetURL().filename(), "policy.mp4") << "not a managed surface";
    EXPECT_EQ(state.currentVideoID(), "skyloom-desktop") << "the assignments changed while it shows";
    // One refresh yields one reload line, counting both assignments.
    EXPECT_EQ(count("[ManagedDesktop] reloaded 2 display assignments"), 1);

    desktop.observeChanges();
    // The desktop writes the diagnostics file on the notification, and it appears asynchronously,
    // so the test waits for it.
    ASSERT_TRUE(notifications.post(ManagedDesktop::diagnosticsNotification));
    const fs::path file = documents / ManagedDesktop::diagnosticsFilename;
    ASSERT_TRUE(test::eventually([&] { return fs::exists(file); }));
    // Keyed by display, two entries show that surface "O" on display 67 was not listed beside "R".
    std::map<std::uint32_t, Json> byDisplay;
    const Json document = json::parse(test::readBytes(file));
    for (const Json& context : document["contexts"])
        byDisplay[context["displayID"].get<std::uint32_t>()] = context;
    ASSERT_EQ(byDisplay.size(), 2u) << "managed surfaces only: " << test::readBytes(file);
    EXPECT_EQ(byDisplay[66]["videoID"], *a);
    EXPECT_EQ(byDisplay[67]["videoID"], *b);
    EXPECT_EQ(byDisplay[67]["asset"], library.videoURL(*b)->filename().string());
    EXPECT_EQ(byDisplay[66]["preview"], false);
    EXPECT_TRUE(byDisplay[66]["rate"].is_number() && byDisplay[66]["seconds"].is_number());
    // "L" was this test's first surface, so its contextID is 1.
    EXPECT_EQ(byDisplay[66]["contextID"], state.context({66, "L"})->contextId);
}

TEST_F(ManagedDesktopSurfacesTest, ASpeedOnlyChangeKeepsAVariantsPositionAndTakesTheNewSpeed) {
    const auto id = library.addVideo(test::clip("variant-main.mp4", 64, 36, 10, 1.0));
    ASSERT_TRUE(id);
    // A 5 fps copy is placed in the video's folder and registered as its variant.
    fs::copy_file(test::clip("variant-5.mp4", 64, 36, 5, 1.0), library.videosDir() / *id / "main-5.mp4");
    library.updateVariants(*id, {VideoVariant{.filename = "main-5.mp4", .fps = 5}});
    // On battery: every level is reduced, which plays the 5 fps variant.
    powerSources->set(std::vector<platform::PowerSource>{{platform::batteryPowerState, 50, 100}});
    // Advancing one check interval lets the monitor read the battery state set above.
    scheduler.advance(PowerMonitor::checkInterval);
    ASSERT_TRUE(test::eventually([&] { return monitor->currentState().isOnBattery; }));

    writeConfiguration({{"display-66", *id}});
    const fs::path main = *library.videoURL(*id);
    // The renderer starts on the main file, not the variant.
    auto renderer = surface(66, "skyloom-desktop", "L", main);
    // The selector uses the same variant sources as the desktop, so both make the same choice.
    renderer->setVariantSelector(makeVariantSelector(*id, main, {&state, &prefs, monitor.get(), &library}));
    std::atomic<bool> started{false};
    renderer->start([&] { started = true; });
    ASSERT_TRUE(test::eventually([&] { return started.load(); }));
    refresh();
    ASSERT_TRUE(playUntil(*renderer, [&] { return renderer->diagnosticAssetURL().filename() == "main-5.mp4"; }))
        << "the second pass plays the variant";
    ASSERT_TRUE(playUntil(*renderer, [&] { return renderer->timebase()->time().seconds() >= 1.4; }));
    const double before = renderer->timebase()->time().seconds();

    // The same assignment with only the speed changed.
    writeConfiguration({{"display-66", *id}}, 1.25);
    refresh();
    VideoRendererTestAccess::drain(*renderer);
    EXPECT_EQ(renderer->diagnosticAssetURL().filename(), "main-5.mp4") << "no restart with the main file";
    EXPECT_GE(renderer->timebase()->time().seconds(), before) << "the position is kept";
    EXPECT_EQ(renderer->playbackSpeed(), 1.25);
    EXPECT_EQ(renderer->currentPolicy(), PlaybackPolicy::reduced);
    // Both refreshes log a reload of one assignment.
    EXPECT_EQ(count("[ManagedDesktop] reloaded 1 display assignments"), 2);
}

}  // namespace
}  // namespace vividra::extension
