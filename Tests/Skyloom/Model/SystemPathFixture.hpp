#pragma once
// The system wallpaper path around a model: the model runs from a bundle "Vividra.app" on
// the default data folder with a wallpaper platform that has the path. The extension's
// container, the system wallpaper store (in a temporary home folder), the registration
// tool and the agent's restart tool are the test's; the tools are small scripts. The
// services' waits run on a scheduler of the test, moved on by hand.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/PropertyList/PropertyList.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/Environment.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

namespace vividra::test {

inline Json videoRecord(std::int64_t key, const std::string& title) {
    Json record = test::wallpaperRecord(key, title);
    record["duration_seconds"] = 2.0;
    return record;
}

// A store whose every display shows `provider`'s choice `configuration`.
inline std::string storeShowing(const std::string& provider, std::string_view configuration) {
    const platform::plist::Dictionary entry{
        {"Content", platform::plist::Dictionary{{"Choices", platform::plist::Array{platform::plist::Dictionary{
                                                      {"Provider", provider},
                                                      {"Configuration",
                                                       platform::plist::Data{{configuration.begin(), configuration.end()}}},
                                                  }}}}},
    };
    return platform::plist::writeBinary(
        platform::plist::Dictionary{{"SystemDefault", platform::plist::Dictionary{{"Type", "individual"}, {"Desktop", entry}, {"Idle", entry}}}});
}

class SystemPathTest : public testing::Test {
protected:
    // Aurora (11) and Beach (12) are Seed videos with posters among the resources; the
    // store shows another provider's wallpaper everywhere.
    SystemPathTest() {
        configHome.set(config.path().string());
        platform::JsonFileUserDefaults(platform::JsonFileUserDefaults::fileFor("vov.azizid.Adarevo"))
            .set("WallpaperPlatformVersion", std::string("26.1.0"));
        fixture.setCatalog({videoRecord(11, "Aurora"), videoRecord(12, "Beach")});
        for (const char* id : {"11", "12"}) {
            std::filesystem::create_directories(fixture.resources / "Seed");
            std::filesystem::copy_file(test::sharedClip(), fixture.resources / "Seed" / (std::string(id) + ".mp4"));
            test::makeImage(fixture.resources / "Posters" / (std::string(id) + ".jpg"), 64, 36, "red");
        }
        fixture.desktop.screens.set({fixture.desktop.screens.screens().front(), secondScreen});
        std::filesystem::create_directories(fixture.bundleFolder / "Vividra.app" / LockScreenService::extensionBundlePath);
        writeStore(storeShowing("com.example.wallpaper.landscapes", "mountains"));

        // The registration tool records its arguments and refuses while "refuse" exists;
        // the restart tool records its arguments and waits while "hold" exists.
        tools.write("pluginkit", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$@\" >> registrations\n"
                                 "if [ -e refuse ]; then echo refused >&2; exit 1; fi\n");
        tools.write("killall", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$@\" >> restarts\n"
                               "while [ -e hold ]; do sleep 0.01; done\n");
        for (const char* tool : {"pluginkit", "killall"}) {
            std::filesystem::permissions(tools / tool, std::filesystem::perms::owner_all);
        }

        PersistentState saved;
        saved.settings.telemetryConsent = TelemetryConsent::granted;
        StateRepository(dataRoot()).save(saved);
    }

    std::filesystem::path dataRoot() const { return support / "Skyloom"; }
    std::filesystem::path store() const { return home / NativeDesktopService::storePath; }
    void writeStore(const std::string& bytes) const {
        std::filesystem::create_directories(store().parent_path());
        platform::files::writeAtomically(store(), bytes);
    }

    std::unique_ptr<AppModel> makeModel() {
        AppModel::Environment environment = fixture.environment();
        environment.applicationSupport = support.path();
        environment.nativeDesktop = NativeDesktopService::Environment{
            .screens = &fixture.desktop.screens,
            .home = home.path(),
            .agentRestartTool = tools / "killall",
            .agentName = "WallpaperAgent",
            .systemVersion = [] { return std::string("26.1.0"); },
            .clock = &clock,
            .scheduler = &services,
        };
        environment.lockScreen = LockScreenService::Environment{
            .bundleFolder = fixture.bundleFolder / "Vividra.app",
            .registrationTool = tools / "pluginkit",
            .clock = &clock,
            .scheduler = &services,
        };
        auto model = ModelFixture::settled(std::make_unique<AppModel>(fixture.resources.path(), dataRoot(),
                                                                      std::move(environment)));
        EXPECT_TRUE(model->supportsNativeDesktop());
        return model;
    }

    // Runs the event loop, moving the services' time on, until `done` holds. The clock
    // of their time limits stands still, so a slow tool never runs out of time.
    bool runServicesUntil(const std::function<bool()>& done) {
        return test::runUntil([&] {
            services.advance(std::chrono::milliseconds(100));
            return done();
        });
    }
    // Until no wait of the services is left. The resumptions that the last move of time
    // posted run first: until then a waiting task has nothing scheduled.
    bool runServicesUntilIdle() {
        test::runOneTurn();
        return test::runUntil([&] {
            if (services.pending() == 0) return true;
            services.advance(std::chrono::milliseconds(100));
            return false;
        });
    }
    bool settle(const AppModel& model) {
        return runServicesUntil([&] { return !model.activeOperation() && !model.operation(); });
    }

    NativeDesktopConfiguration configuration() const {
        return NativeDesktopConfiguration::decode(
            platform::files::read(fixture.extension / NativeDesktopConfiguration::filename));
    }
    std::string toolLog(const char* name) const {
        std::error_code error;
        return std::filesystem::exists(tools / name, error) ? platform::files::read(tools / name) : std::string();
    }

    std::string firstKey() const { return DesktopEngine::screenID(fixture.desktop.screens.screens().front()); }
    static std::string secondKey() { return DesktopEngine::screenID(secondScreen); }
    std::map<std::string, std::string> everyDisplay(const std::string& value) const {
        return {{firstKey(), value}, {secondKey(), value}};
    }
    ModelFixture fixture;
    TempDir config;
    TempDir support;
    TempDir home;
    TempDir tools;
    test::ScopedEnvironment configHome{"XDG_CONFIG_HOME"};
    platform::ManualClock clock{1.7e9, 0.0};
    platform::ManualScheduler services;
};

}  // namespace vividra::test
