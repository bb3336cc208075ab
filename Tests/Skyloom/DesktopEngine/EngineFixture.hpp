#pragma once
// The desktop engine over fakes, for the engine's tests: screens, desktop pictures,
// windows, players, system events, a sysfs folder of batteries, a window list, and a
// manual scheduler with a clock that follows it. Stills are real, made from small
// generated videos in the fixture's folder.

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/SchedulerClock.hpp"
#include "Support/TestMedia.hpp"
#include "Support/TempDir.hpp"

#include <QElapsedTimer>
#include <QThreadPool>

namespace vividra::test {

using namespace std::chrono_literals;
using platform::DisplayScreen;

// A small H.264 video made once per test program; each fixture copies it under the names
// its tests apply, so every name has its own still.
inline const std::filesystem::path& sampleVideo() {
    static const test::TempDir folder;
    static const std::filesystem::path file =
        test::makeVideo(folder / "sample.mp4", {.width = 64, .height = 36, .seconds = 0.3});
    return file;
}

inline Wallpaper video(std::int64_t key) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = "Video";
    wallpaper.durationSeconds = 10;
    return wallpaper;
}

inline Wallpaper image(std::int64_t key) {
    Wallpaper wallpaper = video(key);
    wallpaper.durationSeconds = 0;
    return wallpaper;
}

inline const DisplayScreen left{.name = "DP-1", .number = 1, .uuid = "4C4C4544-0000-8000-8000-000000000001",
                         .frame = QRect(0, 0, 1920, 1080)};
inline const DisplayScreen right{.name = "DP-2", .number = 2, .uuid = std::nullopt, .frame = QRect(1920, 0, 1280, 1024)};

class EngineFixture : public testing::Test {
protected:
    EngineFixture() {
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) std::filesystem::copy_file(sampleVideo(), folder / name);
        engine = std::make_unique<DesktopEngine>(
            stillFolder, DesktopEngine::Services{screens, pictures, windows, players, events, power, windowList,
                                                 scheduler, clock});
    }
    // A still that a test gave up on (a cancelled apply) is still being made on a worker:
    // it ends here, so that its measurement never lands among the next test's.
    ~EngineFixture() override {
        engine.reset();
        tasks::workerPool().waitForDone(30'000);
    }

    void apply(const Wallpaper& wallpaper, const std::string& file, std::vector<DisplayScreen> targets,
               std::function<bool()> isCurrent = {}) {
        test::await(engine->apply(wallpaper, folder / file, std::move(targets), std::move(isCurrent)));
    }

    // Starts an apply and keeps its task running; `done` says when it has ended.
    struct Running {
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
        std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    };
    Running start(const Wallpaper& wallpaper, const std::string& file, std::vector<DisplayScreen> targets,
                  std::function<bool()> isCurrent = {}, std::stop_token stop = {}) {
        Running running;
        [](QCoro::Task<void> task, Running running) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                *running.error = std::current_exception();
            }
            *running.done = true;
        }(engine->apply(wallpaper, folder / file, std::move(targets), std::move(isCurrent), std::move(stop)),
          running);
        return running;
    }

    // Moves the polls on until `running` ends (a still is made meanwhile on a worker).
    void finish(const Running& running) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!*running.done && elapsed.elapsed() < 30'000) {
            scheduler.advance(4ms);
            test::runOneTurn();
        }
        ASSERT_TRUE(*running.done);
    }

    void awaitFade(std::size_t openWindows) {
        ASSERT_TRUE(test::runUntil([&] { return windows.open() == openWindows; }));
    }

    // The still the engine makes of a video of the fixture's folder.
    std::filesystem::path still(const std::string& videoFile) const {
        const std::filesystem::path video = folder / videoFile;
        const auto modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(video));
        const std::string key = DesktopStillStore::sourceKey(video, std::filesystem::file_size(video), modified);
        return engine->stills().directory() / DesktopStillStore::stillName(key);
    }

    // The stills made or reused so far.
    static std::size_t stillRequests() {
        return PerformanceRecorder::shared().samples(PerformanceSpan::stillGenerate).size();
    }

    test::TempDir temp;
    std::filesystem::path folder = temp.path();
    platform::FakeScreens screens{{left, right}};
    platform::FakeDesktopPicture pictures;
    platform::FakeDesktopWindows windows;
    FakeDesktopPlayers players;
    platform::FakeSystemEvents events;
    platform::SysfsPowerSources power{temp / "power_supply"};
    platform::FakeWindowList windowList;
    platform::ManualScheduler scheduler;
    SchedulerClock clock{scheduler};
    std::filesystem::path stillFolder = folder / "Desktop Stills";
    std::unique_ptr<DesktopEngine> engine;
};

}  // namespace vividra::test
