// Sleep, wake and the screen lock read from a private bus daemon that stands for both the
// system and the session bus; peers on it send logind's and the screen saver's signals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/Power/SessionEvents.hpp"
#include "Support/BusService.hpp"
#include "Support/PrivateBus.hpp"

namespace vividra::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const sd_bus_vtable nothing[] = {SD_BUS_VTABLE_START(0), SD_BUS_VTABLE_END};

class SessionEventsTest : public ::testing::Test {
protected:
    SessionEvents::Handlers recording() {
        auto note = [this](const char* what) {
            return [this, what] {
                std::lock_guard lock(mutex);
                heard.emplace_back(what);
            };
        };
        return {note("sleep"), note("wake"), note("locked"), note("unlocked")};
    }
    std::vector<std::string> waitFor(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (heard.size() >= count) return heard;
            }
            std::this_thread::sleep_for(2ms);
        }
        std::lock_guard lock(mutex);
        return heard;
    }
    static int emit(sd_bus* bus, const char* path, const char* interface, const char* member, bool value) {
        return sd_bus_emit_signal(bus, path, interface, member, "b", static_cast<int>(value));
    }

    test::PrivateBus bus;
    std::mutex mutex;
    std::vector<std::string> heard;
};

TEST_F(SessionEventsTest, FollowsLogindsSleepAndTheScreenSaverAtBothPathsAndNoOtherSender) {
    test::BusService logind(bus.address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", nothing, nullptr);
    test::BusService saver(bus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", nothing, nullptr);
    // A peer that owns neither name: its look-alike signals are not logind's.
    sd_bus* stranger = test::connectToBus(bus.address());

    SessionEvents events(bus.address(), bus.address());
    const auto started = events.start(recording());
    EXPECT_EQ(started.systemBusError, 0);
    EXPECT_EQ(started.sessionBusError, 0);
    EXPECT_FALSE(started.lockSession);  // this logind stand-in knows no session

    // One at a time: the daemon keeps the order of one sender's messages only.
    ASSERT_GE(emit(stranger, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true), 0);
    ASSERT_GE(emit(logind.bus(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true), 0);
    waitFor(1);
    ASSERT_GE(emit(saver.bus(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true), 0);
    waitFor(2);
    ASSERT_GE(emit(saver.bus(), "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false), 0);
    waitFor(3);
    ASSERT_GE(emit(logind.bus(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false), 0);
    EXPECT_THAT(waitFor(4), ElementsAre("sleep", "locked", "unlocked", "wake"));
    sd_bus_flush_close_unref(stranger);
}

TEST_F(SessionEventsTest, AMissingBusIsReportedAndTheOtherIsStillFollowed) {
    test::BusService saver(bus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", nothing, nullptr);
    SessionEvents events("unix:path=/nonexistent/vividra-bus", bus.address());
    const auto started = events.start(recording());
    EXPECT_EQ(started.systemBusError, ENOENT);
    EXPECT_EQ(started.sessionBusError, 0);
    // A second start changes nothing and reports the first outcome.
    EXPECT_EQ(events.start({}).systemBusError, ENOENT);

    ASSERT_GE(emit(saver.bus(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true), 0);
    EXPECT_THAT(waitFor(1), ElementsAre("locked"));
}

}  // namespace
}  // namespace vividra::platform
