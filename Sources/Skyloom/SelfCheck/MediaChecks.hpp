#pragma once
// The self-check's media block on the 4K fixture wallpaper: its original and probe, the
// desktop engine on the main screen (apply, the still, the window, playback, a steady
// sample, pause, resume, stop, and the previous picture put back), the import and
// extension-library checks, and the model's own apply and remove. One unit with one exit:
// any error ends it with the failed record "media-integration".

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "Skyloom/SelfCheck/CheckList.hpp"

namespace vividra {

class AppModel;

namespace SelfCheck {

// The text of a duration: the shortest decimal that reads back as the same double, with
// at least one digit after the point (15 gives "15.0").
std::string durationText(double seconds);

// The engine's diagnostics as a list text: "[[\"key\": value, ...], ...]", texts in double
// quotes, Booleans as true or false, "[:]" for an empty entry and "[]" for an empty list.
std::string diagnosticsText(const std::vector<Json>& entries);

// The process's processor time (user and system) and peak resident memory in bytes.
struct ProcessUsage {
    double processorSeconds = 0;
    std::int64_t maxResidentBytes = 0;
};
ProcessUsage processUsage();

// Runs the block when the model knows the fixture wallpaper; records nothing otherwise.
// The screen block runs only when the engine sees a screen (the first, the primary).
// A stop ends the block at the step it came in (waits, the resolve, the probe, the apply and
// the import end early) and skips the steps after it; the screen block still stops its
// player and puts the former picture back, the model's apply is still removed.
QCoro::Task<void> mediaChecks(AppModel& model, CheckList& checks, std::stop_token stop = {});

}  // namespace SelfCheck
}  // namespace vividra
