// The appearance schedule over D-Bus: a private bus daemon stands for the session bus and
// a peer on it, owning the desktop portal's name, announces the colour scheme.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <chrono>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/SeededModelTest.hpp"
#include "Skyloom/Platform/Appearance.hpp"
#include "Support/PrivateBus.hpp"

using namespace vividra;
using namespace std::chrono_literals;

namespace {

using test::PrivateBus;

class AppModelAppearanceTest : public test::SeededModelTest {
protected:
    AppModelAppearanceTest() { peer.registerService("org.freedesktop.portal.Desktop"); }
    ~AppModelAppearanceTest() override { QDBusConnection::disconnectFromBus("appearance-peer"); }

    // Announces the colour scheme until the appearance follows it: the listening
    // connection learns that the peer owns the portal's name a little after the peer
    // took it, and drops signals from an owner it does not know yet.
    bool announce(uint scheme, bool dark) {
        QDBusMessage message = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.Settings", "SettingChanged");
        message << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(scheme));
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (!peer.send(message)) return false;
            if (test::runUntil([&] { return appearance.isDark() == dark; }, 200ms)) return true;
        }
        return false;
    }

    void fire(const AppModel& model) {
        fixture.clock.advance(20);
        fixture.scheduler.advance(20s);
        settle(model);
    }

    PrivateBus bus;
    QDBusConnection peer = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "appearance-peer");
    platform::LinuxAppearance appearance{QString::fromStdString(bus.address())};
};

}  // namespace

TEST_F(AppModelAppearanceTest, ADarkSchemeAnnouncedOnTheBusAppliesTheDarkWallpaperOnce) {
    saved.settings.lightID = "11";
    saved.settings.darkID = "13";
    fixture.appearanceSource = &appearance;
    const auto model = makeModel();
    // The portal's name has no settings object here: the palette decides (light).
    model->enableSchedule(AutomationMode::appearance, true);
    settle(*model);
    EXPECT_EQ(shown(*model), "11");

    ASSERT_TRUE(announce(1, true));
    fire(*model);
    EXPECT_EQ(shown(*model), "13");
    fire(*model);
    EXPECT_EQ(applies(*model), 2) << "the dark wallpaper is applied once";

    // Another setting changes nothing; "prefers light" switches back.
    QDBusMessage other = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                    "org.freedesktop.portal.Settings", "SettingChanged");
    other << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color")
          << QVariant::fromValue(QDBusVariant(2u));
    peer.send(other);
    ASSERT_TRUE(announce(2, false));
    fire(*model);
    EXPECT_EQ(shown(*model), "11");
}

TEST(LinuxAppearanceTest, WithoutABusThePaletteDecides) {
    const platform::LinuxAppearance appearance("unix:path=/nonexistent/bus");
    EXPECT_FALSE(appearance.isDark()) << "the test application's palette is light";
}
