// The engine's pause inputs from D-Bus: a private bus daemon started here stands for
// the system and session buses, and peers on it stand for logind (with a session of this
// process), the screen saver and power-profiles-daemon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <QCoreApplication>
#include <QThread>

#include "Platform/Logging/Log.hpp"
#include "Skyloom/DesktopEngine/EngineFixture.hpp"
#include "Support/BusService.hpp"
#include "Support/FakePowerProfilesService.hpp"
#include "Support/PrivateBus.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using test::left;
using test::video;

constexpr const char* sessionPath = "/org/freedesktop/login1/session/_31";

// logind's manager, naming one session for any process.
int sessionByPid(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "o", sessionPath);
}
const sd_bus_vtable logindTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", sessionByPid, 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable nothing[] = {SD_BUS_VTABLE_START(0), SD_BUS_VTABLE_END};

// The bus and its peers, made before the events so that the names have their owners
// when the reader subscribes.
struct SystemPeers {
    test::PrivateBus bus;
    test::BusService logind{bus.address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", logindTable, nullptr};
    test::BusService saver{bus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", nothing, nullptr};
    test::FakePowerProfilesService profiles{bus.address()};

    static void send(test::BusService& peer, const char* path, const char* interface, const char* member,
                     std::optional<bool> value = std::nullopt) {
        const int result = peer.with([&](sd_bus* connection) {
            return value ? sd_bus_emit_signal(connection, path, interface, member, "b", static_cast<int>(*value))
                         : sd_bus_emit_signal(connection, path, interface, member, "");
        });
        ASSERT_GE(result, 0) << member;
    }
    void sleep(bool starting) {
        send(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", starting);
    }
    void sessionLock(bool locked) {
        send(logind, sessionPath, "org.freedesktop.login1.Session", locked ? "Lock" : "Unlock");
    }
    void screenSaver(const char* path, bool active) {
        send(saver, path, "org.freedesktop.ScreenSaver", "ActiveChanged", active);
    }
};

class DesktopEngineSystemEventsTest : public test::EngineFixture, protected SystemPeers {
protected:
    DesktopEngineSystemEventsTest() {
        // The engine follows the bus instead of the fake events.
        engine = std::make_unique<DesktopEngine>(
            stillFolder,
            DesktopEngine::Services{screens, pictures, windows, players, busEvents, power, windowList, scheduler,
                                    clock});
    }
    ~DesktopEngineSystemEventsTest() override { engine.reset(); }

    bool rateBecomes(float rate) {
        return test::runUntil([&] { return engine->sessions().at(*left.uuid)->player->rate() == rate; }, 10s);
    }

    platform::LinuxSystemEvents busEvents{QString::fromStdString(bus.address()), QString::fromStdString(bus.address())};
};

TEST_F(DesktopEngineSystemEventsTest, SleepTheSessionLockAndTheScreenSaverPauseAndResume) {
    AppSettings settings;
    settings.speed = 1.5F;
    engine->setSettings(settings);
    apply(video(1), "a.mp4", {left});
    ASSERT_EQ(engine->sessions().at(*left.uuid)->player->rate(), 1.5F);

    sleep(true);
    EXPECT_TRUE(rateBecomes(0.0F));
    EXPECT_TRUE(engine->policy().asleep);
    sleep(false);
    EXPECT_TRUE(rateBecomes(1.5F));

    sessionLock(true);
    EXPECT_TRUE(rateBecomes(0.0F));
    EXPECT_TRUE(engine->policy().locked);
    sessionLock(false);
    EXPECT_TRUE(rateBecomes(1.5F));

    // Both of the screen saver's object paths.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        screenSaver(path, true);
        EXPECT_TRUE(rateBecomes(0.0F)) << path;
        screenSaver(path, false);
        EXPECT_TRUE(rateBecomes(1.5F)) << path;
    }
}

TEST_F(DesktopEngineSystemEventsTest, ThePowerSaverProfileIsLowPowerMode) {
    AppSettings settings;
    settings.pauseLowPower = true;
    engine->setSettings(settings);
    apply(video(1), "a.mp4", {left});
    EXPECT_FALSE(busEvents.lowPowerMode());

    profiles.setActiveProfile("power-saver");
    EXPECT_TRUE(rateBecomes(0.0F));
    EXPECT_TRUE(busEvents.lowPowerMode());
    profiles.setActiveProfile("balanced");
    EXPECT_TRUE(rateBecomes(1.0F));
    EXPECT_FALSE(busEvents.lowPowerMode());
}

// The handlers run on the thread that made the events, one by one in the order heard, and
// only the installed set; none after the events are gone.
TEST(LinuxSystemEventsTest, HandlersRunOnTheCreatingThreadInOrder) {
    SystemPeers peers;
    std::vector<std::string> heard;
    bool elsewhere = false;
    {
        platform::LinuxSystemEvents events(QString::fromStdString(peers.bus.address()),
                                           QString::fromStdString(peers.bus.address()));
        auto note = [&](const char* what) {
            return [&, what] {
                elsewhere = elsewhere || QThread::currentThread() != QCoreApplication::instance()->thread();
                heard.emplace_back(what);
            };
        };
        events.install({note("sleep"), note("wake"), note("locked"), note("unlocked"), note("power")});
        peers.sleep(true);
        ASSERT_TRUE(test::runUntil([&] { return heard.size() == 1; }, 10s));
        peers.sessionLock(true);
        ASSERT_TRUE(test::runUntil([&] { return heard.size() == 2; }, 10s));
        peers.profiles.setActiveProfile("power-saver");
        ASSERT_TRUE(test::runUntil([&] { return heard.size() == 3; }, 10s));
        EXPECT_TRUE(events.lowPowerMode());
        peers.sleep(false);
        ASSERT_TRUE(test::runUntil([&] { return heard.size() == 4; }, 10s));
        // A signal heard just before the events go is never handed over afterwards.
        peers.screenSaver("/ScreenSaver", true);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(elsewhere);
    EXPECT_THAT(heard, ElementsAre("sleep", "locked", "power", "wake"));
}

TEST(LinuxSystemEventsTest, MissingBusesLeaveTheInputsOff) {
    platform::LogCapture log;
    platform::LinuxSystemEvents events("unix:path=/nonexistent/bus", "unix:path=/nonexistent/bus");
    EXPECT_FALSE(events.lowPowerMode());
    EXPECT_EQ(log.entries().size(), 2U);
}

}  // namespace
}  // namespace vividra
