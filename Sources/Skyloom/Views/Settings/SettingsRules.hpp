#pragma once
// The settings window's computed texts and rows as plain functions: the header's version
// line, the update row of the General card, the rows of the Home Page card, the texts
// and limit choices of the Downloads card and the reclaim confirmation.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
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

namespace downloadsCard {

// Row 3: the cache's byte text + " · previews limited to 512 MB".
std::string cacheText(std::int64_t cacheBytes);
// Row 5: "Nothing to remove — every download is saved or in use" for none, else
// "<bytes> in <n> wallpaper(s) you have not saved" (n ungrouped).
std::string reclaimText(std::size_t count, std::int64_t bytes);
// Row 6: "<downloaded> of <catalogue> originals available", grouped by the locale.
QString offlineText(std::int64_t downloaded, std::int64_t catalogue, const QLocale& locale = QLocale());
// The limit picker's entry: "No limit" for 0, else the byte text.
std::string limitLabel(std::int64_t limit);
// The library block's text: the folder's path, else the invitation to connect one.
std::string libraryText(const std::optional<std::string>& libraryPath);
// The folder "Show in Finder" opens: the saved path only when it names an existing folder
// (it comes from the state file, and a file would be handed to its own application).
std::optional<std::filesystem::path> openableLibrary(const std::optional<std::string>& libraryPath);

}  // namespace downloadsCard

namespace reclaimDialog {

// "Remove <n> downloaded wallpaper(s)?" (n ungrouped).
std::string title(std::size_t count);
// "Remove and free <bytes>".
std::string confirmation(std::int64_t bytes);
inline constexpr std::string_view message =
    "Saved wallpapers and anything on a display, playlist or schedule are kept. Removed wallpapers download again "
    "if you set them.";

}  // namespace reclaimDialog

}  // namespace vividra
