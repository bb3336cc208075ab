#pragma once
// What the extension's state tests build on: a manual scheduler and its clock, a
// temporary Documents folder with the extension's log, in-memory defaults, the surface
// registry, the video library and a notification centre in that folder.

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "Support/SchedulerClock.hpp"
#include "Support/TempDir.hpp"

namespace vividra::extension {

struct StateEnvironment {
    // How often the log holds the text.
    int count(const std::string& text) const { return test::logCount(log, text); }

    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
    platform::MemoryUserDefaults defaults;
    WallpaperState state{defaults, log};
    VideoLibrary library{documents.path(), clock, log};
    platform::NotificationCenter notifications{documents / "notify"};
};

}  // namespace vividra::extension
