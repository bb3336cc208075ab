// Low Power Mode from power-profiles-daemon on a private bus: the reader under both of the
// daemon's names and without bus or daemon, and a managed surface paused by "power-saver"
// at the policy timer's next tick, resumed by another profile.
#include <gtest/gtest.h>

#include "Platform/Power/LowPowerMode.hpp"
#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"
#include "Support/FakePowerProfilesService.hpp"
#include "Support/PrivateBus.hpp"

namespace vividra::extension {
namespace {

TEST(ManagedDesktopLowPowerModeTest, ReadsTheActiveProfileAndCountsNoDaemonAsOff) {
    test::TempDir folder;
    EXPECT_FALSE(platform::PowerProfilesLowPowerMode("unix:path=" + (folder / "no-bus").string()).isEnabled())
        << "no bus";
    test::PrivateBus bus;
    platform::PowerProfilesLowPowerMode lowPower(bus.address());
    EXPECT_FALSE(lowPower.isEnabled()) << "no daemon";
    for (const char* name : {"net.hadess.PowerProfiles", "org.freedesktop.UPower.PowerProfiles"}) {
        test::FakePowerProfilesService daemon(bus.address(), name);
        EXPECT_FALSE(lowPower.isEnabled()) << name << ": balanced";
        daemon.setActiveProfile("power-saver");
        EXPECT_TRUE(lowPower.isEnabled()) << name;
        daemon.setActiveProfile("performance");
        EXPECT_FALSE(lowPower.isEnabled()) << name;
        daemon.setActiveProfile("power-saver");
    }
    EXPECT_FALSE(lowPower.isEnabled()) << "the daemon left: off again";
}

class ManagedDesktopPowerProfilesTest : public managedTest::ManagedSurfaceFixture {
protected:
    ManagedDesktopPowerProfilesTest()
        : ManagedSurfaceFixture(std::make_shared<platform::PowerProfilesLowPowerMode>(bus().address())) {}

    // One bus for the suite, made before and stopped after every fixture that talks to it.
    static void SetUpTestSuite() { bus_ = new test::PrivateBus(); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    static test::PrivateBus& bus() { return *bus_; }
    // The next firing of the 3 s timer, then its work and the renderer's.
    void tick(VideoRenderer& renderer) {
        scheduler.advance(ManagedDesktop::policyInterval);
        lifecycle.sync([] {});
        VideoRendererTestAccess::drain(renderer);
    }

private:
    static inline test::PrivateBus* bus_ = nullptr;
};

TEST_F(ManagedDesktopPowerProfilesTest, PowerSaverPausesManagedSurfacesAtTheNextTick) {
    test::FakePowerProfilesService daemon(bus().address());
    NativeDesktopConfiguration configuration;
    configuration.pauseLowPower = true;
    writeConfiguration(configuration);
    desktop.reload();
    auto managed = surface(66, "skyloom-desktop", "M");
    auto other = surface(66, "V", "O");
    desktop.observeChanges();

    tick(*managed);
    EXPECT_EQ(managed->currentPolicy(), PlaybackPolicy::full);
    daemon.setActiveProfile("power-saver");
    scheduler.advance(ManagedDesktop::policyInterval - std::chrono::milliseconds(1));
    lifecycle.sync([] {});
    VideoRendererTestAccess::drain(*managed);
    EXPECT_EQ(managed->currentPolicy(), PlaybackPolicy::full) << "not before the tick";
    scheduler.advance(std::chrono::milliseconds(1));
    lifecycle.sync([] {});
    VideoRendererTestAccess::drain(*managed);
    EXPECT_EQ(managed->currentPolicy(), PlaybackPolicy::paused);
    EXPECT_EQ(settled(*other), PlaybackPolicy::full) << "the rule is the configuration's, for managed surfaces";

    daemon.setActiveProfile("balanced");
    tick(*managed);
    EXPECT_EQ(managed->currentPolicy(), PlaybackPolicy::full);
}

}  // namespace
}  // namespace vividra::extension
