#pragma once
// What the command line of the application chooses at launch: the run mode (a check mode
// or the normal launch), whether it runs on a guarded scratch data folder or on the
// ordinary one, the platform it runs on without a display it can use, and the URLs and files
// a launch was given to open.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vividra::launch {

// In the order the launch tests them; the first present argument wins.
enum class Mode { renderViews, benchmark, deliveryCheck, energy, selfCheck, normal };

// The mode the arguments choose. Arguments are compared whole and case-sensitively:
// "--render-views", "--benchmark" or "--benchmark-cold", "--delivery-check", "--energy",
// "--self-check", tested in that order; none of them is the normal launch.
Mode mode(const std::vector<std::string>& arguments);

// The check that runs on a scratch data folder, which it rewrites: the first of
// "--benchmark-cold", "--delivery-check" and "--self-check" (dispatch order) among the
// arguments, as written; none for every other launch (the model chooses its folder).
std::optional<std::string_view> scratchCheck(const std::vector<std::string>& arguments);

// The check that runs on the ordinary data folder: the first of "--render-views",
// "--benchmark" and "--energy" (dispatch order) among the arguments, as written, when no
// argument chooses a scratch folder; none for every other launch.
std::optional<std::string_view> ordinaryCheck(const std::vector<std::string>& arguments);

// What a launch does about the display, decided before Qt is made (Qt's X11 plug-in aborts
// the process on a display it cannot use, and this build has no Wayland one). On an X
// display that answers the launch runs as configured. Without one a check mode runs on
// Qt's offscreen platform (no screen to play on) and the normal launch ends with status
// 1: when neither DISPLAY nor WAYLAND_DISPLAY is set, when DISPLAY names a display that
// does not answer, and when only WAYLAND_DISPLAY is set (the desktop draws on X11 only).
enum class DisplayAction { asConfigured, offscreen, refuse };

struct DisplayChoice {
    DisplayAction action = DisplayAction::asConfigured;
    // The one line the launch prints on stderr before anything else; empty: none. A name
    // it quotes has its control characters escaped.
    std::string line;
};

// From DISPLAY and WAYLAND_DISPLAY (empty when unset); `answers` is asked whether the X
// display a non-empty DISPLAY names answers, and never when DISPLAY is empty.
DisplayChoice displayChoice(Mode mode, std::string_view display, std::string_view waylandDisplay,
                            const std::function<bool(std::string_view display)>& answers);

// How long a launch waits for the X display to answer before it counts it unreachable: a
// reachable local display answers within a few milliseconds, one over a network well
// within the bound.
inline constexpr std::chrono::milliseconds displayAnswerBound{3000};

inline constexpr std::string_view missingDisplay =
    "Vividra needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.";

// The URLs a launch was given to open, from the arguments after the program's own name:
// options (beginning with "-") are skipped; an argument with a URL scheme of two or more
// letters ("vividra://library", "file:///x.png") is kept as written; anything else is a
// file path, made absolute against `workingFolder` and written as a "file://" URL.
std::vector<std::string> openedItems(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder);

}  // namespace vividra::launch
