#pragma once
// The colour diagnostic overlay: while the flag file "COLOR_DIAG" is in the Documents
// folder, each newly acquired surface shows a magenta bar sweeping over green instead of
// its video, which tells at a glance whether the agent shows the extension's layers at all.

#include <filesystem>

#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"

namespace vividra::extension {

namespace ColorDiag {

inline constexpr layers::Color backgroundColor{0.0, 0.55, 0.25, 1.0};
inline constexpr layers::Color barColor{0.9, 0.1, 0.6, 1.0};
inline constexpr const char* barLayerName = "colorDiag.fill";
inline constexpr const char* animationKey = "colorDiag.sweep";
inline constexpr const char* animatedKeyPath = "bounds.size.width";
// Each way; the sweep goes back and forth for ever, at an even pace.
inline constexpr double sweepDuration = 2.5;

// Whether the flag file "COLOR_DIAG" is in `documents`; read afresh on every call, so the
// switch holds from the next acquired surface on.
bool enabled(const std::filesystem::path& documents);
// The same in ExtensionContainer::documents().
bool enabled();

}  // namespace ColorDiag

// Puts the pattern on `rootLayer`, once per surface key for the life of the process (a key
// that had it is left alone, also for a new surface of the same key): the root's contents
// cleared, its sublayers removed, a green background, the bar layer over the root's whole
// height animated in width from 0 to the root's width and back (begun at `clock`'s monotonic
// time, the source clock of the surface's context); flushed at once, then one line in `log`.
void colorDiagInstall(const std::shared_ptr<layers::Layer>& rootLayer, const DisplayKey& key,
                      const platform::Clock& clock = platform::SystemClock::shared(),
                      ExtensionLog& log = ExtensionLog::shared());

}  // namespace vividra::extension
