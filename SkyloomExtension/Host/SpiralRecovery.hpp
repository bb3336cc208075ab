#pragma once
// Recovery from a stuck wallpaper agent: four or more connections in a row that end without
// a served request record the time in "skyloom-last-recovery", log the diagnosis and post
// "vov.azizid.Adarevo.agentStuck", at most once per 20 s (the file spans restarts).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension {

class SpiralRecovery {
public:
    static constexpr const char* agentStuckNotification = "vov.azizid.Adarevo.agentStuck";
    static constexpr const char* lastRecoveryFilename = "skyloom-last-recovery";
    static constexpr std::int64_t threshold = 4;
    static constexpr double cooldown = 20.0;

    SpiralRecovery(std::filesystem::path documents, const platform::Clock& clock,
                   const platform::NotificationCenter& notifications, ExtensionLog& log = ExtensionLog::shared());
    SpiralRecovery(const SpiralRecovery&) = delete;
    SpiralRecovery& operator=(const SpiralRecovery&) = delete;

    // The container's Documents folder, the system clock and the shared notification centre.
    static SpiralRecovery& shared();

    // A request was served: the run of empty connections ends.
    void noteHealthyConnection();
    // A connection of agent `pid` ended without a served request; from the fourth in a row
    // on, each one recovers (the cool-down decides whether it signals). The caller's thread.
    void noteEmptyConnection(std::int32_t pid);

    const std::filesystem::path& lastRecoveryURL() const { return lastRecoveryURL_; }

    // The time a file's text holds: one floating-point number, white space around it
    // ignored; none for anything else.
    static std::optional<double> parseTime(std::string_view text);
    // Whole seconds toward zero for an elapsed time that fits 64 bits, else the number as
    // it is ("nan", "-inf", ...).
    static std::string elapsedText(double seconds);

private:
    void recover(std::int32_t pid, std::int64_t count);
    // Writes `now` over "skyloom-last-recovery"; a link, folder or special file there is
    // refused with a log line.
    void writeRecoveryTime(double now) const;

    std::filesystem::path lastRecoveryURL_;
    const platform::Clock& clock_;
    const platform::NotificationCenter& notifications_;
    ExtensionLog& log_;
    std::mutex counterLock_;
    std::int64_t counter_ = 0;
};

}  // namespace vividra::extension
