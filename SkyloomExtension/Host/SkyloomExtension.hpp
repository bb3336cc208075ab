#pragma once
// The extension's principal type: the one place that works the playback policy out again
// from the shared presentation state and the power state and applies it to every renderer.

namespace vividra::extension {

class PowerMonitor;
class WallpaperPrefs;
class WallpaperState;

class SkyloomExtension {
public:
    // The presentation mode is "locked" while the screen is locked, else the agent's last;
    // with the agent's activity state and the power monitor's state, every surface's level
    // and speed are applied without ramps. Any thread; the last call wins.
    static void recomputeAndApplyPolicy();
    // The same over the given objects.
    static void recomputeAndApplyPolicy(const WallpaperState& state, WallpaperPrefs& prefs, const PowerMonitor& power);
};

}  // namespace vividra::extension
