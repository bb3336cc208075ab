// What the model sets up once it is ready: the services' settings and handlers, the
// login item's status, the system wallpaper path's preparation, the save step's
// hand-off to the services, and launch at login.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/UserDefaults.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/Environment.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::ScopedEnvironment;
using vividra::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A fixture on which the system wallpaper path is supported: a bundle "Vividra.app",
// the default data folder and a platform version that has the system path.
struct NativeFixture : ModelFixture {
    // XDG_CONFIG_HOME is pointed at a temporary folder so the user-defaults file is written there.
    // The fixture then stores the platform version that the supported case needs.
    NativeFixture() {
        configHome.set(config.path().string());
        platform::JsonFileUserDefaults(platform::JsonFileUserDefaults::fileFor("vov.azizid.Adarevo"))
            .set("WallpaperPlatformVersion", std::string("26.1.0"));
    }

    // Only applicationSupport differs from the base fixture's environment, so the data folder
    // below can count as the default one.
    AppModel::Environment nativeEnvironment() {
        AppModel::Environment environment = ModelFixture::environment();
        environment.applicationSupport = support.path();
        return environment;
    }

    // The data folder is Skyloom inside applicationSupport. The fixture's own data folder, used by
    // makeModel, is the contrasting non-default case.
    std::unique_ptr<AppModel> makeNativeModel() {
        return std::make_unique<AppModel>(resources.path(), support / "Skyloom", nativeEnvironment());
    }

    // The shared desktop configuration, with one display already assigned.
    void writeConfiguration(bool paused) const {
        // The file is written atomically into the extension folder where the model looks for it.
        // The paused flag lets a test check whether startup adopts the shared pause.
        NativeDesktopConfiguration configuration;
        configuration.paused = paused;
        configuration.assignments["display-1"] = "A1B2C3D4-0000-4000-8000-000000000001";
        platform::files::writeAtomically(extension / NativeDesktopConfiguration::filename, configuration.encoded());
    }

    // The config, support and configHome fields are set up in the constructor: config backs the
    // defaults file, and support backs the application-support folder.
    TempDir config;
    TempDir support;
    ScopedEnvironment configHome{"XDG_CONFIG_HOME"};
};

}  // namespace

// Saved settings and the login item's status are placed before the model exists. They must be read
// during construction, not on a later call.
TEST(AppModelStartupTest, TheServicesStartWithTheStateAndTheDisplays) {
    ModelFixture fixture;
    PersistentState saved;
    saved.settings.volume = 0.25F;
    StateRepository(fixture.data.path()).save(saved);
    fixture.loginItem.current = platform::LoginItemStatus::enabled;

    const auto model = fixture.makeModel();
    // The engine must start with the loaded settings, here volume 0.25, not with defaults.
    EXPECT_EQ(model->engine().settings(), model->state().settings);
    EXPECT_EQ(model->displays(), fixture.desktop.screens.screens());
    EXPECT_TRUE(model->loginEnabled());
    // The system-path service uses the extension folder and the media service uses the data
    // folder. Both are chosen by the fixture.
    EXPECT_EQ(model->nativeDesktop().documents(), fixture.extension.path());
    EXPECT_EQ(model->media().dataRoot(), fixture.data.path());
}

// Each status other than enabled must read as off, including requiresApproval.
TEST(AppModelStartupTest, OnlyAnEnabledLoginItemCountsAsOn) {
    for (const auto status : {platform::LoginItemStatus::notRegistered, platform::LoginItemStatus::requiresApproval,
                              platform::LoginItemStatus::notFound}) {
        ModelFixture fixture;
        fixture.loginItem.current = status;
        EXPECT_FALSE(fixture.makeModel()->loginEnabled()) << static_cast<int>(status);
    }
}

// A second screen changes the list, so displays publishes once. Setting an identical list
// afterwards must not publish again.
TEST(AppModelStartupTest, ADisplayChangeRefreshesTheDisplays) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    const auto spy = test::spyOn(*model, "displays");
    const platform::DisplayScreen second{.name = "HDMI-1", .number = 2, .frame = QRect(1920, 0, 1280, 1024)};
    // The first screen is kept and an HDMI screen is added at x 1920, to the right of a 1920-wide
    // first screen.
    fixture.desktop.screens.set({fixture.desktop.screens.screens().front(), second});
    EXPECT_EQ(model->displays().size(), 2u);
    EXPECT_EQ(spy->count(), 1);
    fixture.desktop.screens.set(fixture.desktop.screens.screens());
    EXPECT_EQ(spy->count(), 1) << "the same displays again are no change";
}

// Consent is saved before construction, so the onDeclined handler installed at startup already
// sees it granted.
TEST(AppModelStartupTest, ADeclinedSystemPathIsCountedWithConsent) {
    ModelFixture fixture;
    PersistentState saved;
    saved.settings.telemetryConsent = TelemetryConsent::granted;
    StateRepository(fixture.data.path()).save(saved);
    const auto model = fixture.makeModel();
    // The handler must exist after construction; calling it raises the counter.
    ASSERT_TRUE(model->nativeDesktop().onDeclined);
    model->nativeDesktop().onDeclined();
    EXPECT_EQ(model->state().telemetryCounters.at("native_desktop_declined"), 1);
    // The counter has to reach the saved file, not only the in-memory state.
    EXPECT_EQ(ModelFixture::repositoryState(*model).telemetryCounters.at("native_desktop_declined"), 1);
}

// Support needs three things: the bundle and default data folder, a platform version at least as
// new as the fixture's, and no review flag. settled lets the startup tasks finish before the
// check.
TEST(AppModelStartupTest, TheSystemPathIsSupportedOnlyFromTheBundleOnTheDefaultFolder) {
    NativeFixture fixture;
    EXPECT_TRUE(ModelFixture::settled(fixture.makeNativeModel())->supportsNativeDesktop());

    // The same fixture, with the model on its own data folder, is not supported.
    const auto otherFolder = fixture.makeModel();
    EXPECT_FALSE(otherFolder->supportsNativeDesktop()) << "a data folder of its own";

    // A bundle whose preview flag is true is a review build and turns the path off. The empty
    // bundle is restored for the next check.
    fixture.setBundle({{"SkyloomPreviewMode", "<true/>"}});
    EXPECT_FALSE(ModelFixture::settled(fixture.makeNativeModel())->supportsNativeDesktop()) << "review build";
    fixture.setBundle({});

    // A platform version below the one the constructor wrote turns the path off.
    platform::JsonFileUserDefaults(platform::JsonFileUserDefaults::fileFor("vov.azizid.Adarevo"))
        .set("WallpaperPlatformVersion", std::string("25.9.9"));
    EXPECT_FALSE(ModelFixture::settled(fixture.makeNativeModel())->supportsNativeDesktop()) << "older platform";
}

// The model starts supported. An advisory in a later delivery manifest can still switch it off at
// run time.
TEST(AppModelStartupTest, AnAdvisoryBlockingThisVersionTurnsTheSystemPathOff) {
    NativeFixture fixture;
    const auto model = ModelFixture::settled(fixture.makeNativeModel());
    EXPECT_TRUE(model->nativeDesktopAvailability().isAvailable()) << "no catalogue advisory";
    NativeDesktopAdvisory advisory;
    // The blocked entry "26" must cover the fixture's platform version 26.1.0.
    advisory.blockedVersions = {"26"};
    advisory.message = "Paused while we look into it.";
    // Only the advisory argument matters here. Afterwards the availability must carry the
    // advisory's message.
    model->setDeliveryManifest(
        MediaManifest(2, "1", *Url::parse("https://media.vividra.example/"), {}, std::nullopt, 1, std::nullopt,
                      std::nullopt, advisory));
    EXPECT_EQ(model->nativeDesktopAvailability(),
              NativeDesktopAvailability::State::blockedByAdvisory("Paused while we look into it."));
    EXPECT_FALSE(model->supportsNativeDesktop());
}

// The shared configuration says paused. Only a supported model adopts it and rebuilds the menu
// once; an unsupported one leaves both untouched.
TEST(AppModelStartupTest, PreparationAdoptsTheSharedPauseOnlyWhereTheSystemPathIsSupported) {
    for (const bool supported : {true, false}) {
        NativeFixture fixture;
        fixture.writeConfiguration(true);
        // Not yet settled: the shell installs its callbacks before the tasks run.
        auto model = supported ? fixture.makeNativeModel()
                               : std::make_unique<AppModel>(fixture.resources.path(), fixture.data.path(),
                                                            fixture.environment());
        // The menu callback is installed before settling, so the rebuild caused by the preparation
        // is seen.
        int menuRebuilds = 0;
        model->setMenuChanged([&] { ++menuRebuilds; });
        model = ModelFixture::settled(std::move(model));
        EXPECT_EQ(model->manuallyPaused(), supported);
        EXPECT_EQ(menuRebuilds, supported ? 1 : 0);
    }
}

// On a supported model, a state assignment must pass the settings both to the engine and into the
// shared configuration file.
TEST(AppModelStartupTest, TheSaveStepHandsTheSettingsToTheEngineAndTheSharedConfiguration) {
    NativeFixture fixture;
    fixture.writeConfiguration(false);
    const auto model = ModelFixture::settled(fixture.makeNativeModel());
    ASSERT_TRUE(model->supportsNativeDesktop());

    PersistentState next = model->state();
    next.settings.speed = 1.25F;
    // pauseBattery is flipped so the written value cannot match only because it was already the
    // default.
    next.settings.pauseBattery = !next.settings.pauseBattery;
    model->setState(next);
    EXPECT_EQ(model->engine().settings(), next.settings);
    // The file is read back and decoded. speed is compared as a double, 1.25.
    const auto written = NativeDesktopConfiguration::decode(
        platform::files::read(fixture.extension / NativeDesktopConfiguration::filename));
    EXPECT_DOUBLE_EQ(written.speed, 1.25);
    EXPECT_EQ(written.pauseBattery, next.settings.pauseBattery);
}

// Without system-path support, the engine still gets the new speed, but no configuration file may
// appear.
TEST(AppModelStartupTest, WithoutTheSystemPathTheSaveStepLeavesTheSharedConfigurationAlone) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    PersistentState next = model->state();
    next.settings.speed = 1.25F;
    model->setState(next);
    EXPECT_EQ(model->engine().settings().speed, 1.25F);
    EXPECT_FALSE(fs::exists(fixture.extension / NativeDesktopConfiguration::filename));
}

// Each case gives the status reported after registering, whether the register call fails, the
// expected toggle and the expected alert title. A null title means no alert.
TEST(AppModelLoginTest, TheToggleFollowsWhatTheSystemReports) {
    using platform::LoginItemStatus;
    const struct {
        LoginItemStatus afterRegister;
        bool failing;
        bool enabled;
        const char* alert;
    } cases[] = {
        {LoginItemStatus::enabled, false, true, nullptr},
        {LoginItemStatus::requiresApproval, false, false, "Allow launch at login"},
        {LoginItemStatus::notFound, false, false, nullptr},
        {LoginItemStatus::enabled, true, false, "Login setting could not be changed"},
    };
    // A fresh fixture and model per case, so alerts and statuses do not carry over.
    for (const auto& c : cases) {
        ModelFixture fixture;
        const auto model = fixture.makeModel();
        fixture.loginItem.afterRegister = c.afterRegister;
        fixture.loginItem.failing = c.failing;
        model->setLogin(true);
        EXPECT_EQ(model->loginEnabled(), c.enabled) << static_cast<int>(c.afterRegister) << c.failing;
        // No message compares as an empty title against an empty expected title.
        EXPECT_EQ(model->message() ? model->message()->title : "", c.alert ? c.alert : "");
    }
    // Turning login off from a reported enabled state must read as off.
    ModelFixture fixture;
    fixture.loginItem.current = LoginItemStatus::enabled;
    const auto model = fixture.makeModel();
    model->setLogin(false);
    EXPECT_FALSE(model->loginEnabled());
}

// A review build answers each toggle with the same alert. It never calls the login item and stays
// off.
TEST(AppModelLoginTest, AReviewBuildNeverTouchesTheLoginItem) {
    ModelFixture fixture;
    fixture.setBundle({{"SkyloomPreviewMode", "<true/>"}});
    const auto model = fixture.makeModel();
    for (const bool enabled : {true, false}) {
        model->setLogin(enabled);
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Available after installation");
        EXPECT_EQ(model->message()->detail, "Launch at login is held during this local review.");
    }
    // The fake login item's call count proves neither setLogin reached it.
    EXPECT_EQ(fixture.loginItem.calls, 0);
    EXPECT_FALSE(model->loginEnabled());
}
