/*
 * Builds one fixture whose members are made in declaration order after the StateEnvironment base,
 * so the power monitor, lifecycle queue, fakes, managed desktop and preferences each find what
 * they point at already built. The desktop and the preferences point at each other, but only by
 * address. Tests add surfaces through surface(), which installs a context and a renderer under one
 * DisplayKey in the shared WallpaperState and keeps the renderer so the destructor can stop it.
 * Configuration and preference files are written into the temporary Documents folder and take
 * effect only when reload(), refresh() or the recompute reads them. Time moves only when a test
 * advances the manual scheduler, as playUntil() does.
 */
#pragma once
// What the tests of managed surfaces share: a registry, library, preferences, power monitor
// and managed desktop on a manual clock in a temporary Documents folder, surfaces with real
// renderers of a small clip, and the real policy recompute over them.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Platform/Power/Backlight.hpp"
#include "Platform/Power/GameMode.hpp"
#include "Platform/Power/PowerSources.hpp"
#include "Platform/Power/ThermalState.hpp"
#include "SkyloomExtension/Host/SkyloomExtension.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Playback/RendererFixture.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/ManagedDesktop.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "Support/SchedulerClock.hpp"
#include "SkyloomExtension/State/StateEnvironment.hpp"

namespace vividra::extension::managedTest {

namespace fs = std::filesystem;

class ManagedSurfaceFixture : public ::testing::Test, protected StateEnvironment {
protected:
    // Fakes where none is given: Low Power Mode off, and a window server with displays 66
    // and 67 (no EDID) and no windows.
    explicit ManagedSurfaceFixture(std::shared_ptr<platform::LowPowerMode> lowPower = nullptr,
                                   std::shared_ptr<platform::WindowServer> server = nullptr)
        : lowPowerMode(lowPower ? std::move(lowPower) : std::make_shared<platform::FakeLowPowerMode>()),
          windowServer(server ? std::move(server) : twoDisplays()) {
        // The VERBOSE_LOG file is created in Documents at construction, before any test writes to
        // the log whose lines the tests count.
        std::ofstream(documents / "VERBOSE_LOG").put('\n');
        // The root layer gets the same 64×36 size as the clips the surfaces play.
        root->setFrame({{0, 0}, {64, 36}});
        // Monitoring starts here so that advancing the scheduler lets the monitor read the fake
        // power sources, as the speed test does with checkInterval.
        monitor->startMonitoring();
    }
    ~ManagedSurfaceFixture() override {
        prefs.stopObserving();
        // Each renderer made by surface() is stopped, whichever test made it.
        for (const auto& [key, renderer] : renderers_) renderer->stop();
    }

    // A surface with a renderer on `display` showing `videoID`.
    std::shared_ptr<VideoRenderer> surface(std::optional<std::uint32_t> display, std::string videoID,
                                           const std::string& uuid) {
        // Every surface made this way plays a clip named policy.mp4, which the desktop test checks
        // to tell a plain surface from a managed one.
        return surface(display, std::move(videoID), uuid, test::clip("policy.mp4", 64, 36, 10, 1.0));
    }
    std::shared_ptr<VideoRenderer> surface(std::optional<std::uint32_t> display, std::string videoID,
                                           const std::string& uuid, const fs::path& file) {
        auto renderer = VideoRenderer::create(root, file, nullptr, {&scheduler, &clock, &log});
        // A surface without a display is keyed under display 0, so only the uuid tells it apart.
        const DisplayKey key{display.value_or(0), uuid};
        // Context ids follow creation order: the first surface gets 1 and the third gets 3. This
        // is why the desktop test expects contextID 1 for "L" and a hand-made context uses 99.
        state.installContext({.contextId = static_cast<std::uint32_t>(renderers_.size() + 1), .rootLayer = root,
                              .displayID = display, .videoID = videoID},
                             key);
        // The renderer is set under the same key as the context, so state.context(key) later
        // yields this renderer.
        state.setRenderer(renderer, videoID, key);
        renderers_.emplace_back(uuid, renderer);
        return renderer;
    }
    void writePrefs(const std::string& text) const { documents.write(WallpaperPrefs::prefsFilename, text); }
    // Draining first lets pending work on the renderer run, so the policy read is the one already
    // applied and not one still queued.
    static PlaybackPolicy settled(VideoRenderer& renderer) {
        VideoRendererTestAccess::drain(renderer);
        return renderer.currentPolicy();
    }
    // This calls the real static recompute, and the desktop receives it as its recomputePolicy
    // callback.
    void recompute() { SkyloomExtension::recomputeAndApplyPolicy(state, prefs, *monitor); }
    void writeConfiguration(const NativeDesktopConfiguration& configuration) const {
        documents.write(std::string(NativeDesktopConfiguration::filename), configuration.encoded());
    }
    // The map goes from a display name such as "display-66" to a library video id, and the speed
    // defaults to 1.
    void writeConfiguration(std::map<std::string, std::string> assignments, double speed = 1.0) const {
        NativeDesktopConfiguration configuration;
        configuration.assignments = std::move(assignments);
        configuration.speed = speed;
        writeConfiguration(configuration);
    }
    static std::shared_ptr<platform::FakeWindowServer> twoDisplays() {
        auto server = std::make_shared<platform::FakeWindowServer>();
        // Outputs 66 and 67 sit side by side, and the configuration's "display-66" and
        // "display-67" refer to them.
        server->setOutputs(std::vector<x11::Output>{{.name = "A", .number = 66, .frame = {0, 0, 640, 360}},
                                                    {.name = "B", .number = 67, .frame = {640, 0, 640, 360}}});
        return server;
    }
    // sync returns only after the refresh has run on the queue the desktop itself uses.
    void refresh() { lifecycle.sync([&] { desktop.refresh(); }); }
    // Plays `renderer` on the manual clock in steps of 0.1 s until `done` holds (at most 5 s).
    bool playUntil(VideoRenderer& renderer, const std::function<bool()>& done) {
        // 50 steps of 100 ms give the 5 s limit.
        for (int step = 0; step < 50; ++step) {
            if (done()) return true;
            scheduler.advance(std::chrono::milliseconds(100));
            const auto target = renderer.timebase()->time();
            test::eventually(
                [&] {
                    // A zero advance runs work already due without moving the clock.
                    scheduler.advance(std::chrono::nanoseconds(0));
                    const auto frame = renderer.sampleBufferRenderer()->displayedFrame();
                    // A step passes once the displayed frame is within 0.1 s of the timebase. With
                    // a target of 1.5 s, a frame at 1.4 s passes and one at 1.3 s does not.
                    return frame && frame->time.seconds() + 0.1 >= target.seconds();
                },
                std::chrono::milliseconds(2000));
        }
        return done();
    }

    // Kept as a member so tests can switch the fake to battery power.
    std::shared_ptr<platform::FakePowerSources> powerSources = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<PowerMonitor> monitor = PowerMonitor::make({.powerSources = powerSources,
                                                                .backlight = std::make_shared<platform::FakeBacklight>(),
                                                                .thermal = std::make_shared<platform::FakeThermalSensors>(),
                                                                .gameMode = std::make_shared<platform::FakeGameMode>(),
                                                                .scheduler = &scheduler,
                                                                .log = &log});
    SerialQueue lifecycle{"test.lifecycle", scheduler};
    // lowPowerMode and windowServer are declared before desktop, so the constructor's initializers
    // have run by the time desktop copies them.
    std::shared_ptr<platform::LowPowerMode> lowPowerMode;
    std::shared_ptr<platform::WindowServer> windowServer;
    ManagedDesktop desktop{{.documents = documents.path(),
                            .state = &state,
                            .library = &library,
                            .variantSources = {&state, &prefs, monitor.get(), &library},
                            .lowPowerMode = lowPowerMode,
                            .windowServer = windowServer,
                            .notifications = &notifications,
                            .queue = &lifecycle,
                            .clock = &clock,
                            .log = &log,
                            .recomputePolicy = [this] { recompute(); }}};
    // prefs is declared after desktop, so desktop holds only prefs's address in its variant
    // sources until this line runs.
    WallpaperPrefs prefs{documents.path(), state, library, notifications, log, {&desktop, monitor.get()}};
    std::shared_ptr<layers::Layer> root = layers::Layer::make();

private:
    // Each renderer is kept with its uuid, and the size of this vector numbers the next context
    // id.
    std::vector<std::pair<std::string, std::shared_ptr<VideoRenderer>>> renderers_;
};

}  // namespace vividra::extension::managedTest
