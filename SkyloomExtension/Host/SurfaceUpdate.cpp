// The update body: the agent's presentation mode and activity state (by their case names)
// and the lock flag go to the registry, the playback policy is applied to every surface
// (animated only for a change of mode while active and only when the desktop always
// pauses), and a shuffle frequency picked in the settings goes to the shuffle controller.
#include <fmt/format.h>

#include "SkyloomExtension/Host/RequestReading.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"

namespace vividra::extension {

void WallpaperXPCHandler::updateBody(Object request, kit::ErrorReply reply) {
    if (const auto frequency = extractPickerOptionValue("shuffleFrequency", request)) {
        shuffle().noteFrequencyChange(*frequency);
    }

    std::string mode = "default";
    std::string activity = "active";
    if (request) {
        if (const kit::Value* found = mirrorFindProperty("presentationMode", *request)) mode = enumCaseName(*found);
        if (const kit::Value* found = mirrorFindProperty("activityState", *request)) activity = enumCaseName(*found);
    }

    WallpaperState& registry = state();
    registry.setPresentationMode(mode);
    registry.setActivityState(activity);
    registry.setScreenLocked(mode == "locked");

    const bool animated = prefs().alwaysPauseDesktop() && mode != previousPresentationMode_ && activity == "active";
    prefs().applyPolicies(mode, activity, power().currentState(), animated);
    previousPresentationMode_ = mode;

    log().write(fmt::format("=== UPDATE (desktop pid {}) === mode: {}, activity: {}", connectionPID(), mode, activity));
    reply();
}

}  // namespace vividra::extension
