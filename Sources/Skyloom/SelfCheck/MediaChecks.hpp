#pragma once
// The self-check's media block on the 4K fixture wallpaper: its original and probe, the
// desktop engine on the main screen (apply, the still, the window, playback, a steady
// sample, pause, resume, stop, and the previous picture put back), the import and
// extension-library checks, and the model's own apply and remove. One unit with one exit:
// any error ends it with the failed record "media-integration".

#include <qcoro/qcorotask.h>

#include <cstdint>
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
QCoro::Task<void> mediaChecks(AppModel& model, CheckList& checks);

}  // namespace SelfCheck
}  // namespace vividra
