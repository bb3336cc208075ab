#pragma once
// The settings window's computed texts and rows as plain functions: the header's version
// line, the update row of the General card and the rows of the Home Page card.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/Model/HomeRailContent.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"

namespace vividra {

namespace settingsView {

// The header's picture, in the resource folder.
inline constexpr std::string_view iconFileName = "AppIcon.icns";

// "Version " + "CFBundleShortVersionString" (else "1.0.0") + " · " + "Review" when
// "SkyloomPreviewMode" is the Boolean true, else "Build" + " " + "CFBundleVersion" (else
// "development"). A value of another type counts as absent.
std::string versionText(const nlohmann::json& info);
std::string versionText(const platform::AppBundle& bundle);

}  // namespace settingsView

namespace generalCard {

// "Version <version> is available".
std::string updateTitle(const AppUpdateFeed::Release& release);
// The release's notes as they are (an empty text too); without notes a fixed sentence.
std::string updateSubtitle(const AppUpdateFeed::Release& release);

}  // namespace generalCard

namespace homePageCard {

// How a rail's row looks apart from its title: its symbol and its subtitle.
struct Presentation {
    std::string_view symbol;
    std::string_view subtitle;
};
Presentation presentation(const HomeRail& rail);

// "Move <title> up" (offset below 0) or "Move <title> down".
std::string moveLabel(std::string_view title, int offset);

// One row of the card.
struct Row {
    std::string railId;
    std::string title;
    std::string subtitle;
    std::string symbol;
    bool shown = true;  // not among the hidden rails
    bool canMoveUp = false;
    bool canMoveDown = false;
    bool operator==(const Row&) const = default;
};

// One row per rail in the given order; the first cannot move up, the last not down.
std::vector<Row> rows(const std::vector<CustomizableRail>& rails, const std::set<std::string>& hidden);

}  // namespace homePageCard

}  // namespace vividra
