#pragma once
// The one description of the application's menus: the main menu bar's six menus and the
// status item's menu, as items with a title, a key, an action and an enabled state. The
// main window's menu bar, the status item and the tests all read it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra::menus {

// What an item does when chosen.
enum class Action {
    // The delegate's own.
    about,
    settings,
    open,
    importWallpaper,
    search,
    pause,
    next,
    restore,
    showHome,
    showExplore,
    showLibrary,
    // Brings one of the listed open windows to the front (the item's `window`).
    showWindow,
    // The application object's.
    hide,
    terminate,
    // The focused window and its focused item's (the responder chain).
    undo,
    cut,
    copy,
    paste,
    selectAll,
    performClose,
    performMiniaturize,
};

// Who answers an action.
enum class Target { delegate, application, firstResponder };

Target target(Action action);

struct Item {
    std::string title;
    // The key that with Ctrl chooses the item: a lower-case letter, a digit or ","; empty
    // for none.
    std::string key;
    // None: a separator, or a row that only shows a text.
    std::optional<Action> action;
    bool separator = false;
    // The state a snapshot menu shows. The main menu computes its responder-chain items'
    // state when a menu opens or a key is pressed; its other items are always enabled.
    bool enabled = true;
    // For `showWindow`: which open window, as given to `mainMenu`.
    int window = -1;

    // A stable name of the row among its menu's rows.
    std::string id() const;
    bool operator==(const Item&) const = default;
};

struct Menu {
    std::string title;
    std::vector<Item> items;
    bool operator==(const Menu&) const = default;
};

// The titles that name the application.
inline constexpr std::string_view applicationName = "Vividra";
inline constexpr std::string_view quitTitle = "Quit Vividra";
inline constexpr std::string_view openTitle = "Open Vividra";

// The main menu bar: Vividra, File, Edit, Wallpaper, View and Window. `openWindows` are
// the titles of the application's open windows, listed at the end of the Window menu
// below a separator (nothing, separator included, when there are none).
std::vector<Menu> mainMenu(const std::vector<std::string>& openWindows = {});

// What the status menu shows.
struct StatusFacts {
    std::string activeTitle;
    bool paused = false;
    bool hasAssignments = false;
    AutomationMode automation = AutomationMode::none;
};

// The status menu, a snapshot with its enabled states fixed.
std::vector<Item> statusMenu(const StatusFacts& facts);

// The key with Ctrl in Qt's portable text ("Ctrl+F", "Ctrl+,"); empty for no key.
std::string shortcut(std::string_view key);

}  // namespace vividra::menus
