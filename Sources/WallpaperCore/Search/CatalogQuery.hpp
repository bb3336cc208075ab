#pragma once
// The in-memory browse filter of the explore page and the wallpaper picker: free
// text, an optional category, a resolution filter, the monochrome and lock-screen
// flags and a sort order. Unlike the ranked search it keeps every wallpaper that
// contains all words of the text and orders them by the chosen sort, unscored.
//
// The "Title" order is ICU collation: the user's collation locale (LC_ALL, else
// LC_COLLATE, else LANG; "C", a POSIX locale or nothing set mean the root collation),
// strength secondary (case ignored, accents count), numeric ordering on ("Wave 2"
// before "Wave 10"), normalisation on, punctuation and spaces not ignorable.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/RawValue.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

// The size filter; its raw value is also the label of its filter chip. Reads and
// writes as its raw value in JSON.
struct ResolutionFilter {
    enum Case { all, ultrawide, landscape, hd, fourK };
    Case value = all;

    constexpr ResolutionFilter(Case c = all) : value(c) {}  // implicit: `resolution = ResolutionFilter::hd`

    // Every case, in label order (the labels are in the raw-value tables below).
    static const std::array<ResolutionFilter, 5>& allCases();
    // The case whose label is exactly this text (case and spaces included).
    static std::optional<ResolutionFilter> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const;

    // Aspect ratio w / h' with h' = h when h >= 2, else 1: ultrawide above 2.2,
    // landscape within 0.08 of 16/9, HD exactly 1920 by 1080, 4K at least 3840 by 2100.
    bool matches(const Wallpaper& wallpaper) const;

    static ResolutionFilter fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const ResolutionFilter&) const = default;
};

// The order of the browse results; its raw value is also its label in the sort menu.
// Reads and writes as its raw value in JSON.
struct WallpaperSort {
    enum Case { latest, popular, liked, title };
    Case value = latest;

    constexpr WallpaperSort(Case c = latest) : value(c) {}  // implicit: `sort = WallpaperSort::title`

    // Every case, in label order (the labels are in the raw-value tables below).
    static const std::array<WallpaperSort, 4>& allCases();
    static std::optional<WallpaperSort> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const;

    static WallpaperSort fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const WallpaperSort&) const = default;
};

template <>
struct RawValues<ResolutionFilter::Case> {
    static constexpr std::array table{
        std::pair{ResolutionFilter::all, std::string_view("All")},
        std::pair{ResolutionFilter::ultrawide, std::string_view("Ultrawide  21:9")},
        std::pair{ResolutionFilter::landscape, std::string_view("Landscape  16:9")},
        std::pair{ResolutionFilter::hd, std::string_view("HD  1920\u00D71080")},
        std::pair{ResolutionFilter::fourK, std::string_view("4K  3840\u00D72160")},
    };
};

template <>
struct RawValues<WallpaperSort::Case> {
    static constexpr std::array table{
        std::pair{WallpaperSort::latest, std::string_view("Latest")},
        std::pair{WallpaperSort::popular, std::string_view("Most downloaded")},
        std::pair{WallpaperSort::liked, std::string_view("Most liked")},
        std::pair{WallpaperSort::title, std::string_view("Title")},
    };
};

struct CatalogQuery {
    std::string text;
    std::optional<std::int64_t> category;
    ResolutionFilter resolution = ResolutionFilter::all;
    bool monochrome = false;
    bool lockscreen = false;
    WallpaperSort sort = WallpaperSort::latest;

    // The wallpapers that pass, ordered by `sort` (stable; ties by ascending key):
    //   latest   newest `createdAt` first, compared as NFC text;
    //   popular  most downloads first;  liked  most likes first;
    //   title    ascending by the title collation above.
    // The list is built in `storage`, emptied first, so that a caller deriving it again and
    // again can hand back the storage of the list before.
    std::vector<Wallpaper> results(std::span<const Wallpaper> wallpapers, std::vector<Wallpaper> storage = {}) const;

    bool operator==(const CatalogQuery&) const = default;
};

}  // namespace vividra
