#pragma once
// A model over temporary resource and data folders, with a manual scheduler, a manual
// clock (the wall clock: it moves only when told to), a light or dark appearance a test
// sets, a user-defaults store in memory, a bundle whose Info.plist flags a test chooses, a
// desktop engine over fake displays, windows and players, a login item in memory and
// the extension's Documents folder in a temporary folder, alerts answered from a list
// the desktop's default background is missing unless a test installs it.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/System/LoginItem.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Platform/Appearance.hpp"
#include "Skyloom/Platform/Dialogs.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/FakeDesktop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::test {

// A display beside the fake desktop's first one.
inline const platform::DisplayScreen secondScreen{.name = "HDMI-1", .number = 2, .frame = QRect(1920, 0, 1280, 1024)};

// Seconds since 1970 at the local time hour:minute on a fixed day (15 June 2026).
inline double localTime(int hour, int minute) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local));
}

// A catalogue record in the shipped documents' snake_case form.
inline Json wallpaperRecord(std::int64_t key, const std::string& title, std::int64_t category = 1,
                            const std::string& createdAt = "2024-01-01", std::int64_t downloads = 0) {
    return Json{{"key", key},
                {"title", title},
                {"category_id", category},
                {"created_at", createdAt},
                {"downloads", downloads}};
}

// A one-second video's record: created on the key's day of January 2024, with ten
// downloads per key.
inline Json datedVideoRecord(std::int64_t key, const std::string& title) {
    Json record = wallpaperRecord(key, title, 1, "2024-01-1" + std::to_string(key), 10 * key);
    record["duration_seconds"] = 1.0;
    return record;
}

inline Wallpaper importRecord(std::int64_t key, const std::string& title) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = title;
    wallpaper.localFilename = std::to_string(key) + ".mp4";
    wallpaper.localPoster = std::to_string(key) + "-poster.jpg";
    return wallpaper;
}

// A one-second video made by ffmpeg once per test program, for originals that must play;
// its folder goes at exit.
inline const std::filesystem::path& sharedClip() {
    static const TempDir folder;
    static const std::filesystem::path clip = makeVideo(folder / "clip.mp4", {.seconds = 1.0});
    return clip;
}

class ModelFixture {
public:
    ModelFixture() {
        setCatalog({wallpaperRecord(1, "Aurora"), wallpaperRecord(2, "Beach")});
        setBundle({});
    }
    // Tasks a model started that nothing keeps (a rescan after a change of the limit, a
    // reclaim, ...) end once their work is back and they see the model gone: they are let
    // end here, so that none is left suspended when the test is over.
    ~ModelFixture() {
        for (int quietRounds = 0; quietRounds < 3;) {
            // A worker still busy after this long is stuck: leave it.
            if (!tasks::workerPool().waitForDone(30'000)) break;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            quietRounds = tasks::workerPool().activeThreadCount() == 0 ? quietRounds + 1 : 0;
        }
    }
    ModelFixture(const ModelFixture&) = delete;
    ModelFixture& operator=(const ModelFixture&) = delete;

    void setCatalog(const std::vector<Json>& records) const {
        resources.write("catalog.json", Json(records).dump());
    }

    // Writes a bundle whose Info.plist holds the given Boolean flags.
    void setBundle(const std::map<std::string, std::string>& plistValues) {
        std::string plist =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "<key>CFBundleIdentifier</key><string>vov.azizid.Adarevo</string>\n";
        for (const auto& [key, value] : plistValues) plist += "<key>" + key + "</key>" + value + "\n";
        plist += "</dict>\n</plist>\n";
        bundleFolder.write("Vividra.app/Contents/Info.plist", plist);
        bundle = std::make_unique<platform::AppBundle>(platform::AppBundle::at(bundleFolder / "Vividra.app"));
    }

    AppModel::Environment environment() {
        AppModel::Environment environment;
        environment.scheduler = &scheduler;
        environment.bundle = bundle.get();
        environment.arguments = arguments;
        environment.defaults = &defaults;
        environment.makeEngine = [this](const std::filesystem::path&) { return desktop.makeEngine(scheduler); };
        environment.extensionDocuments = extension.path();
        environment.loginItem = loginItemSource;
        environment.clock = &clock;
        environment.appearance = appearanceSource;
        environment.dialogs = &dialogs;
        environment.publicKey = publicKey;
        environment.certificateAuthorities = certificateAuthorities;
        environment.fileExists = fileExists;
        return environment;
    }

    // A model on the data folder `dataRoot` (the fixture's by default), once its
    // start-up tasks have ended.
    std::unique_ptr<AppModel> makeModel(std::optional<std::filesystem::path> dataRoot = std::nullopt) {
        return settled(std::make_unique<AppModel>(resources.path(),
                                                  dataRoot ? dataRoot : std::optional(data.path()), environment()));
    }
    // A model that chooses its data folder itself, once its start-up tasks have ended.
    std::unique_ptr<AppModel> makeModelChoosingItsFolder() {
        return settled(std::make_unique<AppModel>(resources.path(), std::nullopt, environment()));
    }

    static std::unique_ptr<AppModel> settled(std::unique_ptr<AppModel> model) {
        EXPECT_TRUE(test::runUntil([&] { return model->runningStartupTasks() == 0; }));
        return model;
    }

    // The state on disk, read back through a repository of its own.
    static PersistentState repositoryState(const AppModel& model) {
        const StateLoadResult loaded = StateRepository(model.dataRoot()).load();
        EXPECT_EQ(loaded.kind, StateLoadResult::Kind::loaded);
        return loaded.state.value_or(PersistentState{});
    }

    TempDir resources;
    TempDir data;
    TempDir bundleFolder;
    TempDir extension;
    TempDir desktopFolder;
    FakeDesktop desktop{desktopFolder.path()};
    platform::FakeLoginItem loginItem;
    // What the model registers at login: `loginItem` unless a test puts another.
    platform::LoginItem* loginItemSource = &loginItem;
    platform::ManualScheduler scheduler;
    platform::ManualClock clock{1'700'000'000.0};
    platform::FakeAppearance appearance;
    // What the model asks for the appearance: `appearance` unless a test puts another.
    platform::Appearance* appearanceSource = &appearance;
    platform::MemoryUserDefaults defaults;
    platform::PresetDialogs dialogs;
    std::optional<std::vector<std::uint8_t>> publicKey;
    std::optional<std::filesystem::path> certificateAuthorities;
    std::vector<std::string> arguments;
    std::unique_ptr<platform::AppBundle> bundle;
    // Whether the desktop's default background is installed: not by default.
    std::function<bool(const std::string&)> fileExists = [](const std::string&) { return false; };
};

// A spy on the change signal of the model's property `name`.
inline std::unique_ptr<QSignalSpy> spyOn(const AppModel& model, const char* name) {
    const QMetaObject& meta = AppModel::staticMetaObject;
    const QMetaProperty property = meta.property(meta.indexOfProperty(name));
    return std::make_unique<QSignalSpy>(&model, property.notifySignal());
}

}  // namespace vividra::test
