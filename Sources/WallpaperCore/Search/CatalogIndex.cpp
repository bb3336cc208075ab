#include "WallpaperCore/Search/CatalogIndex.hpp"

#include <algorithm>
#include <utility>

#include "WallpaperCore/Search/CatalogSearch.hpp"

namespace vividra {

CatalogIndex::CatalogIndex(std::span<const Wallpaper> wallpapers) {
    entries_.reserve(wallpapers.size());
    for (const Wallpaper& wallpaper : wallpapers) {
        CatalogSearch::SearchFields fields = CatalogSearch::SearchFields::of(wallpaper);
        std::string haystack;
        haystack.reserve(fields.title.size() + fields.category.size() + fields.slug.size() + fields.tags.size() + 3);
        haystack.append(fields.title).append(1, '\0');
        haystack.append(fields.category).append(1, '\0');
        haystack.append(fields.slug).append(1, '\0');
        haystack.append(fields.tags);
        entries_.push_back(Entry{
            .id = wallpaper.id(),
            .title = std::move(fields.title),
            .category = std::move(fields.category),
            .haystack = std::move(haystack),
            .downloads = wallpaper.downloads,
            .key = wallpaper.key,
        });
    }
}

std::vector<std::string> CatalogIndex::search(std::string_view query) const {
    const std::string q = CatalogSearch::normalized(query);
    if (q.empty()) return {};
    const std::vector<std::string> tokens = CatalogSearch::tokens(q);

    std::vector<CatalogSearch::Ranked> candidates;
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        const Entry& entry = entries_[position];
        const auto matched = static_cast<std::size_t>(std::ranges::count_if(
            tokens, [&](const std::string& token) { return CatalogSearch::occurs(token, entry.haystack); }));
        if (matched == 0) continue;
        candidates.push_back(CatalogSearch::Ranked{
            .position = position,
            .score = CatalogSearch::score(entry.title, entry.category, q, matched, tokens.size()),
            .downloads = entry.downloads,
            .key = entry.key,
        });
    }
    CatalogSearch::rank(candidates);

    std::vector<std::string> ids;
    ids.reserve(candidates.size());
    for (const CatalogSearch::Ranked& candidate : candidates) ids.push_back(entries_[candidate.position].id);
    return ids;
}

}  // namespace vividra
