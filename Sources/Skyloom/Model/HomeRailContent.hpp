#pragma once
// One rail of the home page ready to show, and one entry of the list of rails the user
// may show, hide and move.

#include <optional>
#include <string>
#include <vector>

#include "Skyloom/Model/ModelTypes.hpp"
#include "WallpaperCore/Catalog/HomeLayout.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

struct HomeRailContent {
    HomeRail rail = HomeRail::categories();
    std::string title;
    std::string subtitle;  // may be empty
    std::vector<Wallpaper> items;
    // The Library section the rail summarises (the recent and saved rails).
    std::optional<LibrarySection> librarySection;

    // Its identity in lists: the rail's id text ("recent", "curated:<section id>"...).
    std::string id() const { return rail.id(); }

    bool operator==(const HomeRailContent&) const = default;
};

using HomeRailList = std::vector<HomeRailContent>;

// A rail of the settings window's list, with the title it is shown under.
struct CustomizableRail {
    HomeRail rail = HomeRail::categories();
    std::string title;

    bool operator==(const CustomizableRail&) const = default;
};

}  // namespace vividra
