#pragma once
// The records of what the user can browse: one wallpaper (from the catalogue or
// imported), the categories and the home document.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

struct Wallpaper {
    std::int64_t key = 0;
    std::string title;
    std::int64_t categoryId = 100;
    std::int64_t resolutionWidth = 0;
    std::int64_t resolutionHeight = 0;
    std::int64_t fileSize = 0;
    double durationSeconds = 0.0;
    std::string createdAt;
    std::int64_t likes = 0;
    std::int64_t downloads = 0;
    bool isMonochrome = false;
    bool forLockscreen = false;
    std::string creator;
    std::string slug;
    std::optional<std::string> localFilename;
    std::optional<std::string> localPoster;
    std::optional<std::string> source;
    std::optional<std::string> sourceIdentifier;
    std::vector<std::string> tags;

    Wallpaper() = default;
    // The sixteen leading fields; `source` and `sourceIdentifier` absent, no tags.
    Wallpaper(std::int64_t key, std::string title, std::int64_t categoryId, std::int64_t resolutionWidth,
              std::int64_t resolutionHeight, std::int64_t fileSize, double durationSeconds, std::string createdAt,
              std::int64_t likes, std::int64_t downloads, bool isMonochrome, bool forLockscreen, std::string creator,
              std::string slug, std::optional<std::string> localFilename, std::optional<std::string> localPoster);

    // Category number to English name; numbers outside it show as "Collection".
    static const std::map<std::int64_t, std::string>& categoryNames();

    // Decimal text of `key`: the wallpaper's id everywhere.
    std::string id() const;
    bool isImported() const { return localFilename.has_value(); }
    bool isVideo() const { return durationSeconds > 0; }
    std::string category() const;
    // "3840×2160"
    std::string resolution() const;
    // "m:ss", minutes unbounded ("62:05").
    std::string durationText() const;
    // "12MB" or "512KB"; anything below 2,048 bytes shows as "1KB".
    std::string sizeText() const;

    // Tolerant reading: only "key" and "title" are required; a present value of the
    // wrong type fails. Throws DecodeError.
    static Wallpaper fromJson(const Json& object);
    // Writes all nineteen keys; absent optional texts are left out.
    Json toJson() const;

    bool operator==(const Wallpaper&) const = default;
};

struct WallpaperCategory {
    std::int64_t id = 0;
    std::string categoryName;
    std::int64_t wallpaperKey = 0;

    // The symbol image shown for the category; "photo" for numbers without one.
    std::string symbol() const;

    static WallpaperCategory fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const WallpaperCategory&) const = default;
};

struct CategoryResponse {
    std::vector<WallpaperCategory> categories;

    static CategoryResponse fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const CategoryResponse&) const = default;
};

struct HomeSection {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::vector<Wallpaper> data;

    static HomeSection fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const HomeSection&) const = default;
};

struct HomeResponse {
    HomeSection heroCarousel;
    HomeSection trending;
    HomeSection editorsPick;

    static HomeResponse fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const HomeResponse&) const = default;
};

}  // namespace vividra

template <>
struct std::hash<vividra::Wallpaper> {
    std::size_t operator()(const vividra::Wallpaper& wallpaper) const noexcept;
};
