// The engine's pause inputs from D-Bus: a private bus daemon started here stands for
// the system and session buses, and a peer on it sends logind's, the screen saver's
// and power-profiles-daemon's signals.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "Platform/Logging/Log.hpp"
#include "Skyloom/DesktopEngine/EngineFixture.hpp"
#include "Support/PrivateBus.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
using test::left;
using test::video;

using test::PrivateBus;

class DesktopEngineSystemEventsTest : public test::EngineFixture {
protected:
    DesktopEngineSystemEventsTest() {
        // The engine follows the bus instead of the fake events.
        engine = std::make_unique<DesktopEngine>(
            stillFolder,
            DesktopEngine::Services{screens, pictures, windows, players, busEvents, power, windowList, scheduler,
                                    clock});
        peer.registerService("org.freedesktop.login1");
        peer.registerService("org.freedesktop.ScreenSaver");
        peer.registerService("net.hadess.PowerProfiles");
    }
    ~DesktopEngineSystemEventsTest() override {
        engine.reset();
        QDBusConnection::disconnectFromBus("test-peer");
    }

    // Sends the signal until the session's rate is `rate`: the engine's connection learns
    // that the peer owns the service names a little after the peer took them, and drops
    // signals from an owner it does not know yet.
    bool signalUntilRate(float rate, const char* path, const char* interface, const char* name,
                         const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (!peer.send(message)) return false;
            if (test::runUntil([&] { return engine->sessions().at(*left.uuid)->player->rate() == rate; }, 200ms))
                return true;
        }
        return false;
    }

    PrivateBus bus;
    platform::LinuxSystemEvents busEvents{QString::fromStdString(bus.address()), QString::fromStdString(bus.address())};
    QDBusConnection peer = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "test-peer");
};

TEST_F(DesktopEngineSystemEventsTest, LockAndSleepSignalsPauseAndResume) {
    AppSettings settings;
    settings.speed = 1.5F;
    engine->setSettings(settings);
    apply(video(1), "a.mp4", {left});
    ASSERT_EQ(engine->sessions().at(*left.uuid)->player->rate(), 1.5F);

    EXPECT_TRUE(signalUntilRate(0.0F, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true}));
    EXPECT_TRUE(engine->policy().locked);
    EXPECT_TRUE(signalUntilRate(1.5F, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false}));

    EXPECT_TRUE(signalUntilRate(0.0F, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true}));
    EXPECT_TRUE(engine->policy().asleep);
    EXPECT_TRUE(signalUntilRate(1.5F, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {false}));
}

TEST_F(DesktopEngineSystemEventsTest, ThePowerSaverProfileIsLowPowerMode) {
    AppSettings settings;
    settings.pauseLowPower = true;
    engine->setSettings(settings);
    apply(video(1), "a.mp4", {left});
    EXPECT_FALSE(busEvents.lowPowerMode());

    const QVariantMap saver{{"ActiveProfile", QVariant::fromValue(QString("power-saver"))}};
    EXPECT_TRUE(signalUntilRate(0.0F, "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", {QString("net.hadess.PowerProfiles"), saver, QStringList()}));
    EXPECT_TRUE(busEvents.lowPowerMode());

    const QVariantMap balanced{{"ActiveProfile", QVariant::fromValue(QString("balanced"))}};
    EXPECT_TRUE(signalUntilRate(1.0F, "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", {QString("net.hadess.PowerProfiles"), balanced, QStringList()}));
}

TEST(LinuxSystemEventsTest, MissingBusesLeaveTheInputsOff) {
    platform::LogCapture log;
    platform::LinuxSystemEvents events("unix:path=/nonexistent/bus", "unix:path=/nonexistent/bus");
    EXPECT_FALSE(events.lowPowerMode());
    EXPECT_EQ(log.entries().size(), 2U);
}

}  // namespace
}  // namespace vividra
