#pragma once
// The self-check's first checks: the catalogue the model loaded, its categories, the home
// rails, an offline search, where posters come from and, in an on-demand build, that the
// bundle ships no media library and the catalogue comes from the owned delivery host.

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Skyloom/SelfCheck/CheckList.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class AppModel;

namespace SelfCheck {

// The smallest catalogue the checks accept.
inline constexpr std::size_t smallestCatalog = 1643;
// The imports' category, left out of the category comparison.
inline constexpr std::int64_t importsCategory = 100;
// The self-check's fixture wallpaper, which the offline search must find.
inline constexpr const char* fixtureID = "604414580058732";
inline constexpr const char* offlineSearchText = "rain on window";
// The most local originals a clean profile may see.
inline constexpr std::size_t cleanProfileOriginals = 16;

struct CatalogFacts {
    // The title of the first featured wallpaper of the home document the build ships.
    std::string heroTitle;
    // The host of the owned delivery service.
    std::string ownedHost;
};

// Records "catalog-count" … "offline-search", then the four on-demand checks or
// "all-posters". Changes nothing; only the on-demand build's count of local originals
// waits (on the media store).
QCoro::Task<void> catalogChecks(AppModel& model, CheckList& checks, CatalogFacts facts);

// Whether "category-count" passes over the category list and the catalogue, and its detail.
struct CategoryVerdict {
    bool pass = false;
    std::string detail;
};
CategoryVerdict categoryCount(const std::vector<WallpaperCategory>& categories, const std::vector<Wallpaper>& catalog);

}  // namespace SelfCheck
}  // namespace vividra
