#pragma once
// The desktop engine over fakes, for the engine's tests: screens, desktop pictures,
// windows, players, system events, a sysfs folder of batteries, a window list, a manual
// scheduler with a clock that follows it, and a still maker that answers at once, fails
// or holds until it is stopped.

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

namespace vividra::test {

using namespace std::chrono_literals;
using platform::DisplayScreen;

// The monotonic time of a manual scheduler, so that the first-frame deadline moves
// with the polls.
class SchedulerClock final : public platform::Clock {
public:
    explicit SchedulerClock(const platform::ManualScheduler& scheduler) : scheduler_(scheduler) {}
    double now() const override { return monotonic(); }
    double monotonic() const override { return std::chrono::duration<double>(scheduler_.now()).count(); }

private:
    const platform::ManualScheduler& scheduler_;
};

// Stills made at once, or failing, or held until the request is stopped.
class FakeStills final : public DesktopStills {
public:
    explicit FakeStills(platform::Scheduler& scheduler) : scheduler_(scheduler) {}

    QCoro::Task<std::filesystem::path> image(std::filesystem::path video, std::stop_token stop) override {
        ++state->calls;
        auto state_ = state;
        try {
            if (state_->hold) co_await tasks::sleep(scheduler_, 1h, stop);
        } catch (const platform::Cancelled&) {
            state_->stopped = true;
            throw;
        }
        if (state_->failure) std::rethrow_exception(state_->failure);
        co_return video.parent_path() / ("still-" + video.stem().string() + ".jpg");
    }

    struct State {
        int calls = 0;
        bool hold = false;
        bool stopped = false;
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

private:
    platform::Scheduler& scheduler_;
};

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
        stillsState = stills->state;
        engine = std::make_unique<DesktopEngine>(
            std::move(stills), DesktopEngine::Services{screens, pictures, windows, players, events, power, windowList,
                                                       scheduler, clock});
    }
    ~EngineFixture() override { engine.reset(); }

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

    // Moves the polls on until `running` ends.
    void finish(const Running& running) {
        for (int i = 0; i < 10'000 && !*running.done; ++i) {
            scheduler.advance(4ms);
            test::runOneTurn();
        }
        ASSERT_TRUE(*running.done);
    }

    void awaitFade(std::size_t openWindows) {
        ASSERT_TRUE(test::runUntil([&] { return windows.open() == openWindows; }));
    }

    std::string still(const std::string& videoFile) const {
        return (folder / ("still-" + std::filesystem::path(videoFile).stem().string() + ".jpg")).string();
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
    std::unique_ptr<FakeStills> stills = std::make_unique<FakeStills>(scheduler);
    std::shared_ptr<FakeStills::State> stillsState;
    std::unique_ptr<DesktopEngine> engine;
};

}  // namespace vividra::test
