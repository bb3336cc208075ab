// The policy recompute of the principal type.
#include "SkyloomExtension/Host/SkyloomExtension.hpp"

#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"

namespace vividra::extension {

void SkyloomExtension::recomputeAndApplyPolicy() {
    recomputeAndApplyPolicy(WallpaperState::shared(), WallpaperPrefs::shared(), PowerMonitor::shared());
}

void SkyloomExtension::recomputeAndApplyPolicy(const WallpaperState& state, WallpaperPrefs& prefs,
                                               const PowerMonitor& power) {
    const std::string mode = state.isScreenLocked() ? "locked" : state.presentationMode();
    prefs.applyPolicies(mode, state.activityState(), power.currentState(), false);
}

}  // namespace vividra::extension
