#pragma once
// The playback level of a surface and the one rule that computes it from what the agent
// presents, the user's pause preferences, the display's conditions and the power state.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Power/ThermalState.hpp"

namespace vividra::extension {

struct PowerState;

// A level; a higher raw value is more restrained. The three playing levels differ only in
// the variant file chosen for them; only `paused` stops the renderer.
class PlaybackPolicy {
public:
    enum Level : int { full = 0, reduced = 1, minimal = 2, paused = 3 };

    // A display brightness below it counts as a dark screen.
    static constexpr float brightnessPauseThreshold = 0.05F;

    constexpr PlaybackPolicy(Level level = full) : level_(level) {}  // NOLINT: a level is a policy
    // Levels 0 to 3; none for any other value.
    static std::optional<PlaybackPolicy> fromRawValue(std::int64_t raw);
    constexpr int rawValue() const { return level_; }
    constexpr Level level() const { return level_; }
    // "full", "reduced", "minimal" or "paused".
    std::string_view name() const;

    constexpr bool operator==(const PlaybackPolicy&) const = default;
    constexpr auto operator<=>(const PlaybackPolicy&) const = default;

    // What the caller knows of one surface; texts are compared exactly.
    struct Surface {
        std::string_view presentationMode;
        std::string_view activityState;
        bool userPaused = false;
        bool alwaysPauseDesktop = false;
        bool pauseWhenOccluded = false;
        bool desktopOccluded = false;
        bool displayHasFullscreenApp = false;
        bool screenSaverIsOurs = false;
    };

    // The most restrained level any rule asks for, `full` when none does. Pure; any thread.
    static PlaybackPolicy compute(const Surface& surface, platform::ThermalState thermalState, bool isOnBattery,
                                  std::int64_t batteryLevel, bool isGameModeActive, float displayBrightness = 1.0F);
    static PlaybackPolicy compute(const Surface& surface, const PowerState& powerState);

private:
    Level level_;
};

}  // namespace vividra::extension
