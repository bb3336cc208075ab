// The catalogue rules: shape and limits that a whole document must obey before the
// application uses it. Every test runs in time proportional to the document's size.

#include <charconv>
#include <string_view>
#include <unordered_set>

#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace {

// Throws the one error of every broken rule.
void require(bool rule) {
    if (!rule) throw DeliveryError::invalidManifest();
}

// An optional "+" or "-", one or more digits, nothing else, within the signed 64-bit
// range, at least 1. Leading zeros are allowed.
bool isPositiveWallpaperId(std::string_view key) {
    if (key.starts_with('+')) {
        key.remove_prefix(1);
        if (key.starts_with('-')) return false;  // from_chars would take "+-1"
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    return error == std::errc() && end == key.data() + key.size() && value >= 1;
}

// https, a host, no user information, no query, no fragment, and no path beyond "/".
bool isServiceOrigin(const Url& url) {
    return url.scheme() == "https" && !url.host().empty() && !url.userInfo() && !url.query() && !url.fragment() &&
           (url.path().empty() || url.path() == "/");
}

void requireUnique(const std::vector<std::string>& ids) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const std::string& id : ids) require(seen.insert(id).second);
}

void validateSignedParts(const MediaManifest& manifest) {
    require(manifest.sequence.has_value() && *manifest.sequence >= 1);
    if (manifest.retired) {
        for (const std::string& id : *manifest.retired) require(!manifest.assets.contains(id));
        requireUnique(*manifest.retired);
    }
    if (manifest.home) {
        require(manifest.home->size() <= MediaManifest::maximumSections);
        std::vector<std::string> ids;
        for (const CuratedSection& section : *manifest.home) {
            require(section.isWellFormed());
            ids.push_back(section.id);
        }
        requireUnique(ids);
    }
    if (manifest.nativeDesktop) require(manifest.nativeDesktop->isWellFormed());
}

void validateWallpapers(const MediaManifest& manifest, const std::vector<Wallpaper>& wallpapers) {
    require(wallpapers.size() == manifest.assets.size());
    std::vector<std::string> ids;
    ids.reserve(wallpapers.size());
    for (const Wallpaper& wallpaper : wallpapers) ids.push_back(wallpaper.id());
    requireUnique(ids);
    // As many distinct ids as entries: the sets are equal when every id is a key.
    for (std::size_t index = 0; index < wallpapers.size(); ++index) {
        const Wallpaper& wallpaper = wallpapers[index];
        const auto entry = manifest.assets.find(ids[index]);
        require(entry != manifest.assets.end());
        require(wallpaper.key >= 1);
        require(!wallpaper.localFilename.has_value());
        require(!wallpaper.title.empty() && text::hasAtMostCharacters(wallpaper.title, MediaManifest::maximumTitleLength));
        require(wallpaper.resolutionWidth >= 1 && wallpaper.resolutionHeight >= 1);
        require(wallpaper.fileSize == entry->second.original.bytes);
    }
}

void validateEntry(const std::string& id, const WallpaperAssets& files) {
    require(isPositiveWallpaperId(id));
    files.original.validate();
    files.poster.validate();
    if (files.preview) files.preview->validate();
    require(MediaAsset::videoExtensions().contains(files.original.pathExtension()));
    require(MediaAsset::imageExtensions().contains(files.poster.pathExtension()));
    if (files.preview) require(MediaAsset::videoExtensions().contains(files.preview->pathExtension()));
}

void applyRules(const MediaManifest& manifest, const std::optional<Url>& trustedOrigin) {
    require(MediaManifest::supportedSchemas().contains(manifest.schemaVersion));
    require(!manifest.version.empty());
    require(!manifest.assets.empty() && manifest.assets.size() <= MediaManifest::maximumAssets);
    require(isServiceOrigin(manifest.baseURL));
    if (trustedOrigin) require(manifest.baseURL == *trustedOrigin);
    if (manifest.schemaVersion == 1) {
        require(!manifest.home && !manifest.nativeDesktop);
    } else {
        validateSignedParts(manifest);
    }
    if (manifest.wallpapers) validateWallpapers(manifest, *manifest.wallpapers);
    for (const auto& [id, files] : manifest.assets) validateEntry(id, files);
}

}  // namespace

void MediaManifest::validate(const std::optional<Url>& trustedOrigin) const {
    Diagnostics::measure(PerformanceSpan::catalogValidate, version, static_cast<std::int64_t>(assets.size()),
                         [&] { applyRules(*this, trustedOrigin); });
}

}  // namespace vividra
