// The variant rule and the renderer's variant selector.
#include "SkyloomExtension/Library/VariantSelection.hpp"

#include <algorithm>
#include <cmath>

#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"

namespace vividra::extension {

namespace VariantSelection {

std::optional<VideoVariant> variant(PlaybackPolicy level, std::int64_t sourceFPS, const std::vector<VideoVariant>& variants) {
    if (variants.empty()) return std::nullopt;
    // A sorted copy leaves the caller's order alone; the stable sort keeps equal rates in their
    // given order. For source 60 with variants at 30, 60 and 24, the order is 60, 30, 24: full
    // takes 60, reduced 30 and minimal 24.
    std::vector<VideoVariant> ordered = variants;
    std::ranges::stable_sort(ordered, std::ranges::greater{}, &VideoVariant::fps);
    switch (level.level()) {
    case PlaybackPolicy::full:
        // Full substitutes a variant only if it matches or exceeds the source rate. With only a 30
        // variant for a 60 source, it returns none and the main file plays.
        if (ordered.front().fps >= sourceFPS) return ordered.front();
        return std::nullopt;
    case PlaybackPolicy::reduced: {
        const auto below = std::ranges::find_if(ordered, [&](const VideoVariant& v) { return v.fps < sourceFPS; });
        // If no variant is below the source rate, for example all at 60 for a 60 source, reduced
        // falls back to the lowest, the last.
        return below != ordered.end() ? *below : ordered.back();
    }
    case PlaybackPolicy::minimal:
        return ordered.back();
    case PlaybackPolicy::paused:
        return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t sourceRate(double fps) {
    // For example, 29.97 gives 30, 23.5 gives 24 and -0.5 gives -1, while NaN, infinity or 1e19
    // give 0.
    const double rounded = std::round(fps);  // halves away from zero
    // 2^63 is the first double beyond the range; -2^63 is inside it.
    if (!std::isfinite(rounded) || rounded >= 9'223'372'036'854'775'808.0 || rounded < -9'223'372'036'854'775'808.0)
        return 0;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace VariantSelection

VideoRenderer::VariantSelector makeVariantSelector(std::optional<std::string> choice, std::filesystem::path fallback,
                                                   VariantSelectorSources sources) {
    // Unset sources are bound to the shared objects once, when the selector is made, not on every
    // call.
    if (!sources.state) sources.state = &WallpaperState::shared();
    if (!sources.prefs) sources.prefs = &WallpaperPrefs::shared();
    if (!sources.power) sources.power = &PowerMonitor::shared();
    if (!sources.library) sources.library = &VideoLibrary::shared();
    // The closure owns copies of the choice and fallback plus the source pointers. Every call
    // rereads presentation mode, activity, preferences and power, so the chosen file follows the
    // current level.
    return [choice = std::move(choice), fallback = std::move(fallback), sources]() -> std::filesystem::path {
        if (!choice) return fallback;
        const std::string mode = sources.state->presentationMode();
        const std::string activity = sources.state->activityState();
        const auto prefs = sources.prefs->values();
        const PlaybackPolicy level = PlaybackPolicy::compute(
            {.presentationMode = mode,
             .activityState = activity,
             .userPaused = prefs.userPaused,
             .alwaysPauseDesktop = prefs.alwaysPauseDesktop,
             .pauseWhenOccluded = prefs.pauseWhenOccluded,
             .desktopOccluded = prefs.desktopOccluded,
             .displayHasFullscreenApp = false,
             .screenSaverIsOurs = prefs.screenSaverIsOurs.value_or(false)},
            sources.power->currentState());
        // `bestVariantURL` gives none only when the choice has no library entry, and only then is
        // the fallback returned.
        return sources.library->bestVariantURL(*choice, level).value_or(fallback);
    };
}

}  // namespace vividra::extension
