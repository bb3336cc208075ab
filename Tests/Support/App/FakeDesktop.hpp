#pragma once
// A desktop engine over fakes of everything it reaches on the desktop (displays, the
// desktop picture, windows, players, system events, batteries, the window list), for
// code that owns an engine but is not about it.

#include <filesystem>
#include <memory>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"

namespace vividra::test {

// Stills named after the video, made at once.
class InstantStills final : public DesktopStills {
public:
    QCoro::Task<std::filesystem::path> image(std::filesystem::path video, std::stop_token) override {
        co_return video.parent_path() / ("still-" + video.stem().string() + ".jpg");
    }
};

// What the engine reaches of the desktop, all fakes.
struct FakeDesktop {
    explicit FakeDesktop(const std::filesystem::path& folder) : power(folder / "power_supply") {}

    std::unique_ptr<DesktopEngine> makeEngine(platform::Scheduler& scheduler) {
        return std::make_unique<DesktopEngine>(
            std::make_unique<InstantStills>(),
            DesktopEngine::Services{screens, pictures, windows, players, events, power, windowList, scheduler, clock});
    }

    platform::FakeScreens screens{{platform::DisplayScreen{.name = "DP-1", .number = 1,
                                                           .uuid = "4C4C4544-0000-8000-8000-000000000001",
                                                           .frame = QRect(0, 0, 1920, 1080)}}};
    platform::FakeDesktopPicture pictures;
    platform::FakeDesktopWindows windows;
    FakeDesktopPlayers players;
    platform::FakeSystemEvents events;
    platform::SysfsPowerSources power;
    platform::FakeWindowList windowList;
    platform::ManualClock clock;
};

}  // namespace vividra::test
