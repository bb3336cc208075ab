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

// What the engine reaches of the desktop, all fakes; the engine's stills are real, made
// in the folder's "Desktop Stills".
struct FakeDesktop {
    explicit FakeDesktop(const std::filesystem::path& folder)
        : stillDirectory(folder / "Desktop Stills"), power(folder / "power_supply") {}

    std::unique_ptr<DesktopEngine> makeEngine(platform::Scheduler& scheduler) {
        return std::make_unique<DesktopEngine>(
            stillDirectory,
            DesktopEngine::Services{screens, pictures, windows, players, events, power, windowList, scheduler, clock});
    }

    std::filesystem::path stillDirectory;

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
