#pragma once
// The prebuilt form of the catalogue search: every wallpaper's searchable fields
// normalised once, so that a search only normalises the query and runs substring
// tests. Ranks exactly as CatalogSearch::results and answers with wallpaper ids.
// Immutable after construction; any number of threads may search one index.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class CatalogIndex {
public:
    struct Entry {
        std::string id;        // the wallpaper's id
        std::string title;     // normalised title
        std::string category;  // normalised category name
        // Normalised title, category name, slug and tags, separated by U+0000 so
        // that no token of ordinary text matches across two fields.
        std::string haystack;
        std::int64_t downloads = 0;
        std::int64_t key = 0;

        bool operator==(const Entry&) const = default;
    };

    CatalogIndex() = default;
    // One entry per wallpaper, in input order; duplicates are kept.
    explicit CatalogIndex(std::span<const Wallpaper> wallpapers);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t count() const { return entries_.size(); }

    // The ids of the matching wallpapers, best first; empty for an empty query.
    std::vector<std::string> search(std::string_view query) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace vividra
