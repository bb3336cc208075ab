// The lists the application model derives from the catalogue and the imports, the
// Explore and Library lists, and the look-ups by id.
#include "Skyloom/Model/AppModel.hpp"

#include <QUrl>

#include <algorithm>
#include <set>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// The category id of imported and uncategorised wallpapers.
constexpr std::int64_t uncategorised = 100;
// The length of the newest and most downloaded lists.
constexpr std::size_t shortListLength = 15;

// The first `shortListLength` wallpapers in the order of `before`, which must be total
// (every order here ends on the unique key); only those are copied.
template <typename Before>
WallpaperList firstSorted(const WallpaperList& wallpapers, Before before) {
    // Sorts pointers rather than wallpapers, so only the chosen few are copied. With 40 wallpapers
    // only the first 15 positions are ordered; with 10, `end` is the whole list and all 10 are
    // sorted.
    std::vector<const Wallpaper*> order;
    order.reserve(wallpapers.size());
    for (const Wallpaper& wallpaper : wallpapers) order.push_back(&wallpaper);
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(std::min(shortListLength, order.size()));
    std::partial_sort(order.begin(), end, order.end(),
                      [&](const Wallpaper* a, const Wallpaper* b) { return before(*a, *b); });
    WallpaperList first;
    first.reserve(static_cast<std::size_t>(end - order.begin()));
    for (auto position = order.begin(); position != end; ++position) first.push_back(**position);
    return first;
}

}  // namespace

// Deriving comes first because every later step reads what it publishes: the results and library
// read `allWallpapers_`, the search reads the new index, and the library's recent section looks up
// by id.
void AppModel::catalogChanged() {
    Diagnostics::measure(PerformanceSpan::catalogDerive, "derive", std::nullopt, [&] { deriveCatalog(); });
    updateResults();
    setSearchResults(
        Diagnostics::measure(PerformanceSpan::searchQuery, "search", std::nullopt, [&] { return updateSearchResults(); }));
    updateLibraryItems();
    rebuildHomeRails();
}

// Imports come before the catalogue, so an import and a catalogue entry that share an id both stay
// in the list, but the look-up finds the import.
void AppModel::deriveCatalog() {
    WallpaperList all = state_.imports;
    all.insert(all.end(), catalog_.begin(), catalog_.end());
    // Positions in the new list, in place before the list is published, so that an
    // observer of the list already finds by id what it holds.
    std::unordered_map<std::string, std::size_t> lookup;
    lookup.reserve(all.size());
    // `try_emplace` keeps the first position of an id: import "x" at 0 and catalogue "x" at 5
    // leave `lookup["x"] == 0`.
    for (std::size_t index = 0; index < all.size(); ++index) lookup.try_emplace(all[index].id(), index);
    lookup_ = std::move(lookup);
    setAllWallpapers(std::move(all));
    importsIdentity_ = importsFingerprint(state_.imports);

    // Built from the member, since `all` was moved into it just above.
    setSearchIndex(CatalogIndex(allWallpapers_));
    // The newest and most downloaded lists draw on the catalogue only, never on imports.
    setFreshWallpapers(firstSorted(catalog_, [](const Wallpaper& a, const Wallpaper& b) {
        if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
        return a.key < b.key;
    }));
    setMostDownloaded(firstSorted(catalog_, [](const Wallpaper& a, const Wallpaper& b) {
        if (a.downloads != b.downloads) return a.downloads > b.downloads;
        return a.key < b.key;
    }));
    rebuildCategories();
    rebuildCuratedSections();
}

// The shipped categories keep their order; the catalogue's other category ids follow in ascending
// order. The uncategorised id and ids without a known name are left out.
void AppModel::rebuildCategories() {
    std::set<std::int64_t> shipped;
    for (const WallpaperCategory& category : bundledCategories_) shipped.insert(category.id);
    std::set<std::int64_t> extra;  // ascending
    for (const Wallpaper& wallpaper : catalog_) {
        if (!shipped.contains(wallpaper.categoryId)) extra.insert(wallpaper.categoryId);
    }
    CategoryList categories = bundledCategories_;
    const auto& names = Wallpaper::categoryNames();
    for (const std::int64_t id : extra) {
        if (id == uncategorised) continue;
        const auto name = names.find(id);
        if (name == names.end()) continue;
        // It always finds a wallpaper, since `id` was collected from `catalog_`; the first one in
        // catalogue order gives the cover key.
        const auto cover = std::find_if(catalog_.begin(), catalog_.end(),
                                        [id](const Wallpaper& wallpaper) { return wallpaper.categoryId == id; });
        categories.push_back(WallpaperCategory{id, name->second, cover->key});
    }
    setCategories(std::move(categories));
}

void AppModel::updateResults() {
    WallpaperList derived = Diagnostics::measure(PerformanceSpan::catalogFilter, "filter", std::nullopt, [&] {
        // The previous storage is handed in so the filter can reuse its capacity.
        return query_.results(allWallpapers_, std::move(resultsStorage_));
    });
    assignKeepingStorage(results_, std::move(derived), resultsStorage_, &AppModel::resultsChanged);
}

void AppModel::updateLibraryItems() {
    WallpaperList derived = Diagnostics::measure(PerformanceSpan::catalogFilter, "library", std::nullopt, [&] {
        // Derived into the storage of the list before (see `assignKeepingStorage`).
        WallpaperList items = std::move(libraryStorage_);
        items.clear();
        switch (librarySection_) {
            case LibrarySection::saved:
                items.reserve(state_.favorites.size());
                std::copy_if(allWallpapers_.begin(), allWallpapers_.end(), std::back_inserter(items),
                             [&](const Wallpaper& wallpaper) { return state_.favorites.contains(wallpaper.id()); });
                break;
            case LibrarySection::downloaded:
                items.reserve(downloaded_.size());
                std::copy_if(allWallpapers_.begin(), allWallpapers_.end(), std::back_inserter(items),
                             [&](const Wallpaper& wallpaper) { return downloaded_.contains(wallpaper.id()); });
                break;
            case LibrarySection::imports:
                // Imports are copied whole, not matched against `allWallpapers_` like the other
                // sections.
                items = state_.imports;
                break;
            case LibrarySection::recent:
                items.reserve(state_.history.size());
                // Follows the history order; an id no longer in the list is skipped.
                for (const std::string& id : state_.history) {
                    if (const Wallpaper* found = findWallpaper(id)) items.push_back(*found);
                }
                break;
        }
        return items;
    });
    // Cleared before observers hear of the list, so that a change they make marks it again.
    libraryItemsStale_ = false;
    assignKeepingStorage(libraryItems_, std::move(derived), libraryStorage_, &AppModel::libraryItemsChanged);
}

// Returns a copy, so it stays valid after the list changes, unlike the pointer from
// `findWallpaper`.
std::optional<Wallpaper> AppModel::wallpaper(const std::string& id) const {
    if (const Wallpaper* found = findWallpaper(id)) return *found;
    return std::nullopt;
}

const Wallpaper* AppModel::findWallpaper(const std::string& id) const {
    const auto found = lookup_.find(id);
    // The bounds check turns an index that no longer fits the list into "not found" instead of an
    // out-of-range read.
    if (found == lookup_.end() || found->second >= allWallpapers_.size()) return nullptr;
    return &allWallpapers_[found->second];
}

// Tried in order: an import's own poster, a bundled poster by extension, the delivery manifest's
// asset, and last the bundled `.jpg` path.
QUrl AppModel::posterURL(const Wallpaper& wallpaper) const {
    if (wallpaper.localPoster) {
        // Only the file name is kept, so the poster is always looked for inside the Imports
        // folder, whatever directory was stored.
        const fs::path name = fs::path(*wallpaper.localPoster).filename();
        return QUrl::fromLocalFile(QString::fromStdString((dataRoot_ / "Imports" / name).string()));
    }
    const fs::path posters = resourceRoot_ / "Posters";
    const std::string id = wallpaper.id();
    for (const char* extension : {".webp", ".jpg", ".heic"}) {
        const fs::path file = posters / (id + extension);
        // The error_code overload makes a failed check count as absent instead of throwing.
        std::error_code error;
        if (fs::exists(file, error)) return QUrl::fromLocalFile(QString::fromStdString(file.string()));
    }
    if (deliveryManifest_) {
        if (const auto assets = deliveryManifest_->assets.find(id); assets != deliveryManifest_->assets.end()) {
            return QUrl(QString::fromStdString(deliveryManifest_->url(assets->second.poster).string()));
        }
    }
    // This path is returned even when no such file exists.
    return QUrl::fromLocalFile(QString::fromStdString((posters / (id + ".jpg")).string()));
}

}  // namespace vividra
