// The settings window's computed texts and rows.
#include "Skyloom/Views/Settings/SettingsRules.hpp"

#include <fmt/format.h>

#include <system_error>

#include "WallpaperCore/Support/ByteCount.hpp"

namespace vividra {

namespace {

// The text under `key` when it is a text, else `fallback`.
std::string infoText(const nlohmann::json& info, const char* key, std::string_view fallback) {
    // Falls back when `info` is not an object (null, array) or the key holds another type:
    // {"CFBundleVersion": 42} still gives "development".
    if (info.is_object()) {
        const auto found = info.find(key);
        if (found != info.end() && found->is_string()) return found->get<std::string>();
    }
    return std::string(fallback);
}

// Only a JSON Boolean true counts; the string "true" or the number 1 reads as false, as does a
// missing key.
bool infoFlag(const nlohmann::json& info, const char* key) {
    if (!info.is_object()) return false;
    const auto found = info.find(key);
    return found != info.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::string settingsView::versionText(const nlohmann::json& info) {
    // {"CFBundleShortVersionString": "2.1", "SkyloomPreviewMode": true} without "CFBundleVersion"
    // gives "Version 2.1 · Review development".
    return fmt::format("Version {} \u00B7 {} {}", infoText(info, "CFBundleShortVersionString", "1.0.0"),
                       infoFlag(info, "SkyloomPreviewMode") ? "Review" : "Build",
                       infoText(info, "CFBundleVersion", "development"));
}

std::string settingsView::versionText(const platform::AppBundle& bundle) {
    return versionText(bundle.info());
}

std::string generalCard::updateTitle(const AppUpdateFeed::Release& release) {
    return "Version " + release.version + " is available";
}

std::string generalCard::updateSubtitle(const AppUpdateFeed::Release& release) {
    // `value_or` keeps an empty notes text as it is; only absent notes take the fixed sentence.
    return release.notes.value_or("A newer version of Vividra has been released");
}

homePageCard::Presentation homePageCard::presentation(const HomeRail& rail) {
    // Curated and category rails, and any kind not listed, share the fallback symbol and subtitle
    // after the switch.
    switch (rail.kind()) {
        case HomeRail::Kind::recentlyUsed:
            return {"clock.arrow.circlepath", "Wallpapers you have used, newest first. Hidden until you have used one."};
        case HomeRail::Kind::recentlySaved:
            return {"heart", "Wallpapers you saved, newest first. Hidden until you save one."};
        case HomeRail::Kind::fresh:
            return {"wand.and.stars", "The most recently added wallpapers"};
        case HomeRail::Kind::popular:
            return {"arrow.down.circle", "The most downloaded wallpapers in the collection"};
        case HomeRail::Kind::curated:
        case HomeRail::Kind::categories:
            break;
    }
    return {"sparkles", "A row chosen by Vividra and updated with the collection"};
}

std::string homePageCard::moveLabel(std::string_view title, int offset) {
    // An offset of 0 counts as down.
    return fmt::format("Move {} {}", title, offset < 0 ? "up" : "down");
}

std::vector<homePageCard::Row> homePageCard::rows(const std::vector<CustomizableRail>& rails,
                                                  const std::set<std::string>& hidden) {
    std::vector<Row> rows;
    rows.reserve(rails.size());
    // Move flags come from the position alone: of three rails the first cannot move up, the last
    // cannot move down and the middle can do both; a single rail can do neither, and no rails give
    // no rows.
    for (std::size_t position = 0; position < rails.size(); ++position) {
        const CustomizableRail& entry = rails[position];
        const Presentation look = presentation(entry.rail);
        // The id is looked up in `hidden` before it is moved into the row, so the lookup still
        // sees it.
        std::string id = entry.rail.id();
        const bool shown = !hidden.contains(id);
        rows.push_back(Row{.railId = std::move(id),
                           .title = entry.title,
                           .subtitle = std::string(look.subtitle),
                           .symbol = std::string(look.symbol),
                           .shown = shown,
                           .canMoveUp = position > 0,
                           .canMoveDown = position + 1 < rails.size()});
    }
    return rows;
}

std::string downloadsCard::cacheText(std::int64_t cacheBytes) {
    return byteCount::fileStyle(cacheBytes) + " \u00B7 previews limited to 512 MB";
}

std::string downloadsCard::reclaimText(std::size_t count, std::int64_t bytes) {
    // With no items the byte count is not shown, whatever its value.
    if (count == 0) return "Nothing to remove \u2014 every download is saved or in use";
    // Count 1 gives "wallpaper", any other count "wallpapers", e.g. "… in 3 wallpapers you have
    // not saved".
    return fmt::format("{} in {} wallpaper{} you have not saved", byteCount::fileStyle(bytes), count,
                       count == 1 ? "" : "s");
}

QString downloadsCard::offlineText(std::int64_t downloaded, std::int64_t catalogue, const QLocale& locale) {
    // The casts to qlonglong pick QLocale's integer overload, so each count is grouped, e.g. 12345
    // becomes "12,345" in an English locale.
    return QStringLiteral("%1 of %2 originals available")
        .arg(locale.toString(static_cast<qlonglong>(downloaded)), locale.toString(static_cast<qlonglong>(catalogue)));
}

std::string downloadsCard::limitLabel(std::int64_t limit) {
    // 0 stands for no limit; any other value is shown as a byte text.
    return limit == 0 ? "No limit" : byteCount::fileStyle(limit);
}

std::string downloadsCard::libraryText(const std::optional<std::string>& libraryPath) {
    // A saved path is shown as stored, even an empty one or one that no longer exists.
    return libraryPath.value_or("Wallpapers download when selected. You can also connect an existing offline collection.");
}

std::optional<std::filesystem::path> downloadsCard::openableLibrary(const std::optional<std::string>& libraryPath) {
    // Empty or relative paths are refused; the error_code overload makes an unreadable path read
    // as no folder instead of throwing.
    if (!libraryPath || libraryPath->empty()) return std::nullopt;
    const std::filesystem::path folder(*libraryPath);
    std::error_code error;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::string reclaimDialog::title(std::size_t count) {
    // A count of 0 takes the plural: "Remove 0 downloaded wallpapers?".
    return fmt::format("Remove {} downloaded wallpaper{}?", count, count == 1 ? "" : "s");
}

std::string reclaimDialog::confirmation(std::int64_t bytes) {
    return "Remove and free " + byteCount::fileStyle(bytes);
}

}  // namespace vividra
