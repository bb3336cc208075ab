// The empty-connection counter and the recovery signal.
#include "SkyloomExtension/Host/SpiralRecovery.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include <unistd.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

SpiralRecovery::SpiralRecovery(std::filesystem::path documents, const platform::Clock& clock,
                               const platform::NotificationCenter& notifications, ExtensionLog& log)
    : lastRecoveryURL_(documents / lastRecoveryFilename), clock_(clock), notifications_(notifications), log_(log) {}

SpiralRecovery& SpiralRecovery::shared() {
    static auto* recovery = new SpiralRecovery(ExtensionContainer::documents(), platform::SystemClock::shared(),
                                               platform::NotificationCenter::shared());
    return *recovery;  // kept for the process
}

void SpiralRecovery::noteHealthyConnection() {
    std::lock_guard guard(counterLock_);
    counter_ = 0;
}

void SpiralRecovery::noteEmptyConnection(std::int32_t pid) {
    std::int64_t count = 0;
    {
        std::lock_guard guard(counterLock_);
        count = ++counter_;
    }
    if (count >= threshold) recover(pid, count);
}

std::optional<double> SpiralRecovery::parseTime(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string SpiralRecovery::elapsedText(double seconds) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(seconds) && seconds > -limit && seconds < limit)
        return std::to_string(static_cast<std::int64_t>(seconds));
    return fmt::format("{}", seconds);
}

void SpiralRecovery::writeRecoveryTime(double now) const {
    // Replaced in place, as the file has always been written, but only the container's own
    // regular file: a link at its name is not followed and a FIFO is not waited on.
    try {
        const auto file = platform::FolderHandle::open(lastRecoveryURL_.parent_path(), false)
                              .openForWriting(lastRecoveryFilename, false, true);
        const std::string text = fmt::format("{}", now);
        if (::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            log_.write("  [spiral] Could not write " + std::string(lastRecoveryFilename));
        }
    } catch (const std::filesystem::filesystem_error& error) {
        log_.write("  [spiral] Refusing to write " + std::string(lastRecoveryFilename) + ": " + error.code().message());
    }
}

void SpiralRecovery::recover(std::int32_t pid, std::int64_t count) {
    std::optional<double> last;
    try {
        last = parseTime(platform::files::read(lastRecoveryURL_, 4096, platform::files::Links::refuse));
    } catch (const std::exception&) {
        // missing or unreadable: no earlier signal
    }
    const double now = clock_.now();
    if (last) {
        const double elapsed = now - *last;
        if (cooldown > elapsed) {
            log_.write(fmt::format("  [spiral] STUCK (agent pid {}, {} empty) but signaled {}s ago (< {}s cooldown) — "
                                   "holding off",
                                   pid, count, elapsedText(elapsed), static_cast<int>(cooldown)));
            return;
        }
    }
    writeRecoveryTime(now);
    log_.write(fmt::format("  [spiral] STUCK — {} consecutive empty connections from agent pid {}, no acquire. "
                           "Signaling app to killall WallpaperAgent.",
                           count, pid));
    notifications_.post(agentStuckNotification);
}

}  // namespace vividra::extension
