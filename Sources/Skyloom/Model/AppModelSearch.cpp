// The search panel's results, the wallpaper picker's list and the navigation between
// detail pages.
#include "Skyloom/Model/AppModel.hpp"

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Search/CatalogSearch.hpp"

namespace vividra {

// Ids come from the prepared snapshot for the normalized query, else from the index. Ids that
// findWallpaper cannot find are skipped, and the rest keep their order.
WallpaperList AppModel::updateSearchResults() const {
    // A prepared answer needs no index: known queries cost one look-up.
    const auto snapshot = searchSnapshots_.find(CatalogSearch::normalized(searchText_));
    // When a snapshot exists this stays empty, so `ids` refers to exactly one of the two lists.
    const std::vector<std::string> searched =
        snapshot == searchSnapshots_.end() ? searchIndex_->search(searchText_) : std::vector<std::string>{};
    const std::vector<std::string>& ids = snapshot == searchSnapshots_.end() ? searched : snapshot->second;
    WallpaperList results;
    results.reserve(ids.size());
    for (const std::string& id : ids) {
        if (const Wallpaper* found = findWallpaper(id)) results.push_back(*found);
    }
    return results;
}

WallpaperList AppModel::pickerItems(std::string_view text) const {
    // Picker filtering is timed under the catalogue filter span and always sorted latest first.
    return Diagnostics::measure(PerformanceSpan::catalogFilter, "picker", std::nullopt, [&] {
        CatalogQuery query;
        query.text = std::string(text);
        query.sort = WallpaperSort::latest;
        return query.results(allWallpapers_);
    });
}

// Opening the first page remembers whether search was showing and starts an empty history. Opening
// from a page pushes that page, so A then B leaves history [A].
void AppModel::open(Wallpaper wallpaper) {
    if (!selection_) {
        setReturnToSearch(searchVisible_);
        detailHistory_.clear();
    } else {
        detailHistory_.push_back(*selection_);
    }
    setSearchVisible(false);
    setSelection(std::move(wallpaper));
}

// Closing steps back through the history. Only closing the first page clears the selection and
// shows search again if it was showing before.
void AppModel::closeDetail() {
    if (!detailHistory_.empty()) {
        Wallpaper previous = std::move(detailHistory_.back());
        detailHistory_.pop_back();
        setSelection(std::move(previous));
        return;
    }
    setSelection(std::nullopt);
    setSearchVisible(returnToSearch_);
    setReturnToSearch(false);
}

}  // namespace vividra
