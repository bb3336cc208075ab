#pragma once
// The energy check ("--energy"): the application idle, the wallpaper extension and the
// application browsing, each measured and judged against its budget, printed as a table
// and written to "energy.json" in the model's data folder.

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Skyloom/EnergyCheck/EnergySampling.hpp"
#include "WallpaperCore/Diagnostics/EnergyCounters.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::EnergyCheck {

// The name of the wallpaper extension's process.
inline constexpr std::string_view extensionName = "SkyloomExtension";

inline constexpr std::string_view idleUnavailableNote = "idle: counters unavailable";
inline constexpr std::string_view noExtensionNote = "wallpaper: no extension running, nothing to measure";
// A run stopped before its end reports no state: a measurement cut short is no
// measurement, and those before it are not the run's result.
inline constexpr std::string_view cancelledNote =
    "cancelled before every state was measured: no state is reported, so that a run cut short never reads as "
    "within budget";
inline constexpr std::string_view compositingNote =
    "WindowServer compositing is not attributed to any one app and is not counted here; a whole-machine figure "
    "needs powermetrics, which requires root";

struct Environment {
    // What the measurements read and wait on: `Sampling::system` on the model's scheduler
    // when none.
    std::optional<Sampling> sampling;
    // Where the table goes: standard output when none.
    std::function<void(std::string_view)> print;
};

// Settles 4 s, measures the idle state (the browser marked not visible), the first
// "SkyloomExtension" process, then the browsing state (`openWindow`, the Home page, the
// application activated, 3 s to settle), prints the table and writes "energy.json".
// True when at least one state was measured and every measured state kept its budget.
// The stop of `sampling` ends the wait or measurement in progress and skips the states
// after it; the table and report then hold no state, the notes so far and `cancelledNote`
// (the result is false), replacing an earlier run's report.
QCoro::Task<bool> run(AppModel& model, std::function<void()> openWindow, Environment environment = {});

// "browsing measured with the window visible=<true|false>, app active=<true|false>,
// hero <title or none>".
std::string browsingNote(bool windowVisible, bool applicationActive, const std::optional<std::string>& heroTitle);
// The share of the decoder processes' CPU while browsing that is above their idle share.
std::string decoderNote(double browsingPercent, double idlePercent);

// The printed table: an empty line, the heading, one line per verdict, one per note, an
// empty line, "<passed>/<verdicts> within budget" and another empty line.
std::string table(std::string_view hardware, std::string_view systemVersion, const std::vector<EnergyVerdict>& verdicts,
                  const std::vector<std::string>& notes);
// The document of "energy.json".
Json report(std::string_view hardware, std::string_view systemVersion, double seconds,
            const std::vector<EnergyVerdict>& verdicts, const std::vector<std::string>& notes);

}  // namespace vividra::EnergyCheck
