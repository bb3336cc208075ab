// The menus' items in their order, with their keys and actions.
#include "Skyloom/Shell/Menus.hpp"

#include <cctype>

namespace vividra::menus {

namespace {

// Builds an action row. The designated initialisers leave `separator` false, `enabled` true and
// `window` at -1, so only the callers below change those fields.
Item item(std::string title, std::string key, Action action) {
    return Item{.title = std::move(title), .key = std::move(key), .action = action};
}

// A separator has no action and an empty title and key. Its `id()` is therefore "separator" for
// every separator, in any menu.
Item separator() { return Item{.separator = true}; }

}  // namespace

// The default branch sends every action not listed here to the delegate, `showWindow` included.
// For example, `pause` goes to the delegate and `copy` goes to the first responder.
Target target(Action action) {
    switch (action) {
        case Action::hide:
        case Action::terminate:
            return Target::application;
        case Action::undo:
        case Action::cut:
        case Action::copy:
        case Action::paste:
        case Action::selectAll:
        case Action::performClose:
        case Action::performMiniaturize:
            return Target::firstResponder;
        default:
            return Target::delegate;
    }
}

// The checks run in this order. A listed window is keyed by its title, so two windows with the
// same title share an id. Any other action is keyed by its enumerator's number: `settings`, the
// second enumerator, gives "action:1". A row without an action, such as the status menu's active
// title, is keyed by its text.
std::string Item::id() const {
    if (separator) return "separator";
    if (action == Action::showWindow) return "window:" + title;
    if (action) return "action:" + std::to_string(static_cast<int>(*action));
    return "text:" + title;
}

// The six menus are always built in the same order: application, File, Edit, Wallpaper, View,
// Window. Only the Window menu's tail depends on `openWindows`.
std::vector<Menu> mainMenu(const std::vector<std::string>& openWindows) {
    std::vector<Menu> menus;
    menus.push_back({std::string(applicationName),
                     {item("About Vividra", "", Action::about), item("Settings\u2026", ",", Action::settings),
                      separator(), item("Hide Vividra", "h", Action::hide),
                      item(std::string(quitTitle), "q", Action::terminate)}});
    menus.push_back({"File",
                     {item("Import Wallpaper\u2026", "o", Action::importWallpaper),
                      item("Search Wallpapers\u2026", "f", Action::search),
                      item("Close Window", "w", Action::performClose)}});
    // The table's fields run title, action, key. The loop below passes them to `item` as title,
    // key, action.
    struct Row {
        const char* title;
        Action action;
        const char* key;
    };
    constexpr Row edit[] = {{"Undo", Action::undo, "z"},
                            {"Cut", Action::cut, "x"},
                            {"Copy", Action::copy, "c"},
                            {"Paste", Action::paste, "v"},
                            {"Select All", Action::selectAll, "a"}};
    Menu editMenu{"Edit", {}};
    for (const Row& row : edit) editMenu.items.push_back(item(row.title, row.key, row.action));
    menus.push_back(std::move(editMenu));
    menus.push_back({"Wallpaper",
                     {item("Pause / Resume", "p", Action::pause), item("Next in Playlist", "n", Action::next),
                      item("Restore Previous Wallpaper", "", Action::restore)}});
    menus.push_back({"View",
                     {item("Home", "1", Action::showHome), item("Explore", "2", Action::showExplore),
                      item("Library", "3", Action::showLibrary)}});
    Menu window{"Window",
                {item(std::string(openTitle), "0", Action::open), item("Minimize", "m", Action::performMiniaturize)}};
    // The separator is added only when at least one window is listed, so an empty list leaves the
    // Window menu with just its two fixed items.
    if (!openWindows.empty()) window.items.push_back(separator());
    for (std::size_t index = 0; index < openWindows.size(); ++index) {
        Item listed = item(openWindows[index], "", Action::showWindow);
        // `window` is the title's position in `openWindows`. With two titles, the Window menu
        // becomes Open, Minimize, separator, window 0, window 1.
        listed.window = static_cast<int>(index);
        window.items.push_back(std::move(listed));
    }
    menus.push_back(std::move(window));
    return menus;
}

// No status item has a key, and all of their enabled states are decided here. The active title is
// a disabled row without an action.
std::vector<Item> statusMenu(const StatusFacts& facts) {
    std::vector<Item> items;
    items.push_back(item(std::string(openTitle), "", Action::open));
    items.push_back(Item{.title = facts.activeTitle, .enabled = false});
    items.push_back(separator());
    // The title follows `paused`. The item can be chosen only when there are assignments to pause
    // or resume.
    Item pause = item(facts.paused ? "Resume Wallpaper" : "Pause Wallpaper", "", Action::pause);
    pause.enabled = facts.hasAssignments;
    items.push_back(std::move(pause));
    Item next = item("Next in Playlist", "", Action::next);
    // Next is enabled only for the playlist automation mode; every other mode leaves it disabled.
    next.enabled = facts.automation == AutomationMode::playlist;
    items.push_back(std::move(next));
    items.push_back(item("Restore Previous Wallpaper", "", Action::restore));
    items.push_back(separator());
    items.push_back(item("Settings\u2026", "", Action::settings));
    items.push_back(item(std::string(quitTitle), "", Action::terminate));
    return items;
}

// Each character is upper-cased: "f" gives "Ctrl+F", while "," and digits stay as they are
// ("Ctrl+,", "Ctrl+1"). The cast to unsigned char keeps `toupper` defined for bytes above 127.
std::string shortcut(std::string_view key) {
    if (key.empty()) return {};
    std::string text = "Ctrl+";
    for (const char c : key) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace vividra::menus
