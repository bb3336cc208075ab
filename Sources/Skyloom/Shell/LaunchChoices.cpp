/*
 * Reads the launch choices from the argument list and the display variables. Mode and check are
 * found by searching the whole list for each entry of a fixed table, so an argument's position
 * among the others never matters and the table order settles ties. displayChoice turns the two
 * display variables and a probe callback into an action and one stderr line. openedItems turns
 * every non-option argument into a URL.
 */
#include "Skyloom/Shell/LaunchChoices.hpp"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

#include "Platform/Logging/Log.hpp"

namespace vividra::launch {

namespace fs = std::filesystem;

namespace {

// Linear search with whole, case-sensitive string equality, so "--Energy" or "--energy=1" never
// match.
bool contains(const std::vector<std::string>& arguments, std::string_view wanted) {
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"; one letter would be a drive.
bool hasScheme(std::string_view text) {
    const auto colon = text.find(':');
    // A colon at index 0 or 1 means no scheme, so a one-letter drive such as "C:\x" counts as a
    // path. For example "ab:c" has its colon at 2 and goes on; "a:b" has it at 1 and fails.
    if (colon == std::string_view::npos || colon < 2) return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text[0])) return false;
    // Only the characters between the first letter and the first colon are checked; anything after
    // the colon is not looked at.
    return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

Mode mode(const std::vector<std::string>& arguments) {
    // Row order is the precedence. "--self-check --render-views" gives renderViews, because that
    // row is tested first. Both benchmark spellings give the same mode.
    static constexpr std::array<std::pair<std::string_view, Mode>, 6> table{{
        {"--render-views", Mode::renderViews},
        {"--benchmark", Mode::benchmark},
        {"--benchmark-cold", Mode::benchmark},
        {"--delivery-check", Mode::deliveryCheck},
        {"--energy", Mode::energy},
        {"--self-check", Mode::selfCheck},
    }};
    for (const auto& [argument, chosen] : table) {
        if (contains(arguments, argument)) return chosen;
    }
    return Mode::normal;
}

std::optional<std::string_view> scratchCheck(const std::vector<std::string>& arguments) {
    // Returns a view of the literal, not of the argument, so the result outlives the argument
    // vector.
    for (const std::string_view check : {"--benchmark-cold", "--delivery-check", "--self-check"}) {
        if (contains(arguments, check)) return check;
    }
    return std::nullopt;
}

std::optional<std::string_view> ordinaryCheck(const std::vector<std::string>& arguments) {
    // Any scratch argument cancels this. For example, "--benchmark --benchmark-cold" runs mode
    // benchmark, scratchCheck "--benchmark-cold", and no ordinary check.
    if (scratchCheck(arguments)) return std::nullopt;
    for (const std::string_view check : {"--render-views", "--benchmark", "--energy"}) {
        if (contains(arguments, check)) return check;
    }
    return std::nullopt;
}

DisplayChoice displayChoice(Mode mode, std::string_view display, std::string_view waylandDisplay,
                            const std::function<bool(std::string_view display)>& answers) {
    const bool normal = mode == Mode::normal;
    // The same reason text refuses the normal launch but only explains an offscreen check run.
    const auto without = [normal](const std::string& reason) {
        if (normal) return DisplayChoice{DisplayAction::refuse, "Vividra needs a display: " + reason + "."};
        return DisplayChoice{DisplayAction::offscreen, "The check runs without a screen: " + reason + "."};
    };
    const auto quoted = [](std::string_view name) { return "\"" + platform::escapeControlCharacters(name) + "\""; };
    if (!display.empty()) {
        // The probe runs only here, for a non-empty DISPLAY; an answering display prints no line.
        if (answers(display)) return {DisplayAction::asConfigured, ""};
        return without("the display " + quoted(display) + " (DISPLAY) cannot be reached");
    }
    if (!waylandDisplay.empty()) {
        return without("DISPLAY is not set, and the Wayland display " + quoted(waylandDisplay) +
                       " (WAYLAND_DISPLAY) cannot be used, as this build draws on X11 only");
    }
    // Neither variable set: the normal launch uses the fixed missingDisplay line, and a check run
    // goes offscreen silently.
    if (normal) return {DisplayAction::refuse, std::string(missingDisplay)};
    return {DisplayAction::offscreen, ""};
}

std::vector<std::string> openedItems(const std::vector<std::string>& arguments, const fs::path& workingFolder) {
    std::vector<std::string> items;
    // Index 0, the program's name, is skipped. Empty arguments and anything starting with '-' (a
    // lone "-" too) are not items.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.empty() || argument.front() == '-') continue;
        if (hasScheme(argument)) {
            items.push_back(argument);
            continue;
        }
        // An absolute argument replaces workingFolder in the join. lexically_normal drops "." and
        // ".." without touching the disk, so "/home/u" with "../x.png" gives "/home/x.png".
        const fs::path file = (workingFolder / argument).lexically_normal();
        // FullyEncoded percent-encodes the path, so a space becomes "%20".
        items.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString());
    }
    return items;
}

}  // namespace vividra::launch
