// Game Mode over a private session bus: the power monitor on the real D-Bus source, a fake
// game-mode daemon that games register with, and the level a surface gets from it.
#include <unistd.h>

#include <cerrno>

#include "PowerMonitorFixture.hpp"
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"
#include "Support/FakeGameModeService.hpp"
#include "Support/PrivateBus.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"

namespace vividra::extension {
namespace {

using test::FakeGameModeService;

// Each test gets its own private session bus, so the monitor and the fake daemon never touch the
// host's bus.
class PowerMonitorGameModeTest : public powerTest::PowerMonitorFixture {
protected:
    // The policy for a default, active surface under the monitor's current state.
    PlaybackPolicy level(const PowerMonitor& monitor) const {
        return PlaybackPolicy::compute({.presentationMode = "default", .activityState = "active"}, monitor.currentState());
    }
    bool eventuallyActive(const PowerMonitor& monitor, bool active) {
        return test::eventually([&] { return monitor.currentState().isGameModeActive == active; });
    }

    test::PrivateBus bus;
};

// Registration counts games. Game Mode stays active until the last registered game leaves, and the
// surface pauses only while it is active.
TEST_F(PowerMonitorGameModeTest, ARegisteredGamePausesASurfaceThatWouldPlayAndTheLastOneLeavingLetsItPlay) {
    FakeGameModeService daemon(bus.address());
    auto monitor = make(nullptr, nullptr, std::make_shared<platform::DBusGameMode>(bus.address()));
    monitor->startMonitoring();
    EXPECT_EQ(count("registration failed"), 0);
    EXPECT_FALSE(monitor->currentState().isGameModeActive);
    EXPECT_EQ(level(*monitor), PlaybackPolicy::full);
    auto stream = monitor->stateChanges();
    // Empties the stream of whatever states starting produced, so only the changes below are
    // checked at the end.
    drained(stream);

    ASSERT_EQ(FakeGameModeService::registerGame(bus.address(), 4242), 0);
    ASSERT_TRUE(eventuallyActive(*monitor, true));
    EXPECT_EQ(level(*monitor), PlaybackPolicy::paused);
    EXPECT_EQ(count("[PowerMonitor] Game Mode → active, shouldPause via policy"), 1);
    ASSERT_EQ(FakeGameModeService::registerGame(bus.address(), 4343), 0);
    ASSERT_EQ(FakeGameModeService::unregisterGame(bus.address(), 4242), 0);
    // For 200 ms after the first game leaves, Game Mode must stay active, since game 4343 is still
    // registered.
    EXPECT_FALSE(test::eventually([&] { return !monitor->currentState().isGameModeActive; },
                                  std::chrono::milliseconds(200)))
        << "one game still holds it";

    ASSERT_EQ(FakeGameModeService::unregisterGame(bus.address(), 4343), 0);
    ASSERT_TRUE(eventuallyActive(*monitor, false));
    EXPECT_EQ(level(*monitor), PlaybackPolicy::full);
    EXPECT_EQ(count("[PowerMonitor] Game Mode → inactive, shouldPause via policy"), 1);
    // The count went from one game to two and back to one with no log line; only the two changes
    // of state were written.
    EXPECT_EQ(count("Game Mode →"), 2) << "a change of the count that keeps the state writes nothing";
    // The stream holds exactly two states: active, then the default state with Game Mode off.
    EXPECT_EQ(drained(stream), (std::vector<PowerState>{{.isGameModeActive = true}, {}}));
}

// The monitor starts with no daemon and follows one that appears later. It treats the daemon's
// exit as Game Mode off.
TEST_F(PowerMonitorGameModeTest, ADaemonThatStartsLateOrGoesIsFollowedAndNeverStartedByTheMonitor) {
    auto monitor = make(nullptr, nullptr, std::make_shared<platform::DBusGameMode>(bus.address()));
    monitor->startMonitoring();
    EXPECT_EQ(count("registration failed"), 0) << "the bus is there; the daemon need not be";
    EXPECT_FALSE(monitor->currentState().isGameModeActive);

    auto daemon = std::make_unique<FakeGameModeService>(bus.address());
    ASSERT_EQ(FakeGameModeService::registerGame(bus.address(), ::getpid()), 0);
    ASSERT_TRUE(eventuallyActive(*monitor, true));
    daemon.reset();  // gone while a game holds it: no daemon, no Game Mode
    ASSERT_TRUE(eventuallyActive(*monitor, false));
}

TEST_F(PowerMonitorGameModeTest, NoBusLogsTheRegistrationFailureWithItsErrorNumberAndLeavesGameModeOff) {
    // The bus address names a socket that does not exist, so registration fails with ENOENT, logs
    // once, and the monitor still starts.
    auto monitor = make(nullptr, nullptr, std::make_shared<platform::DBusGameMode>("unix:path=" + (documents / "no-bus").string()));
    monitor->startMonitoring();
    EXPECT_EQ(count("[PowerMonitor] Game Mode notify registration failed (status " + std::to_string(ENOENT) + ")"), 1);
    EXPECT_FALSE(monitor->currentState().isGameModeActive);
    EXPECT_EQ(count("[PowerMonitor] Started (thermal: 0)"), 1);
}

}  // namespace
}  // namespace vividra::extension
