/*
 * Runs the catalogue part of the self-check against a loaded AppModel and writes one named
 * pass/fail record per check into a CheckList. catalogChecks first calls the synchronous helpers
 * in a fixed order: count, identities, home, then offline search. It then counts wallpapers whose
 * poster URL is an existing local file and splits on the build kind. A build that is not on-demand
 * ends with a single poster record, while an on-demand build adds poster-source, bundled-library,
 * delivery-host and clean-profile records. The only suspension point is the media store's
 * download-ID query at the very end.
 */
#include "Skyloom/SelfCheck/CatalogChecks.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Search/CatalogQuery.hpp"

namespace vividra::SelfCheck {

namespace fs = std::filesystem;

namespace {

// Puts the separator only between neighbours, so an empty vector gives an empty string and
// {"a","b"} with " " gives "a b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

// True only when the poster URL is a file URL and that file exists; the error_code overload keeps
// a failing filesystem query from throwing, so it just reads as no local poster.
bool hasLocalPoster(const AppModel& model, const Wallpaper& wallpaper) {
    const QUrl url = model.posterURL(wallpaper);
    std::error_code error;
    return url.isLocalFile() && fs::exists(url.toLocalFile().toStdString(), error);
}

void catalogCount(const AppModel& model, CheckList& checks) {
    const std::size_t count = model.catalog().size();
    const auto& manifest = model.deliveryManifest();
    // Passes when the catalogue reaches smallestCatalog and, if a delivery manifest was loaded,
    // the manifest lists exactly as many assets; with no manifest only the size floor applies.
    const bool pass = count >= smallestCatalog && (!manifest || manifest->assets.size() == count);
    checks.record("catalog-count", pass,
                  std::to_string(count) + " wallpapers; manifest " +
                      (manifest ? std::to_string(manifest->assets.size()) : std::string("absent")));
}

void uniqueIdentities(const AppModel& model, CheckList& checks) {
    std::set<std::string> ids;
    // Duplicate IDs collapse in the set, so any repeated ID leaves the set smaller than the
    // catalogue and fails the check.
    for (const auto& wallpaper : model.catalog()) ids.insert(wallpaper.id());
    checks.record("unique-identities", ids.size() == model.catalog().size(), "");
}

void homeChecks(const AppModel& model, CheckList& checks, const std::string& heroTitle) {
    const auto hero = model.hero();
    // With no hero the check fails and the detail reads "none"; otherwise the hero's title must
    // equal the expected title exactly.
    checks.record("original-home-first-item", hero && hero->title == heroTitle, hero ? hero->title : "none");

    const CategoryVerdict categories = categoryCount(model.categories(), model.catalog());
    checks.record("category-count", categories.pass, categories.detail);

    const HomeRailList& rails = model.homeRails();
    std::vector<std::string> counts;
    bool noEmptyRows = true;
    for (const auto& rail : rails) {
        counts.push_back(rail.id() + ":" + std::to_string(rail.items.size()));
        // Category rails may be empty; any other rail kind with no items fails the check. The
        // detail lists every rail as id:count, for example "fresh:12 categories:0".
        if (rail.rail.kind() != HomeRail::Kind::categories && rail.items.empty()) noEmptyRows = false;
    }
    checks.record("home-has-no-empty-rows", noEmptyRows, joined(counts, " "));

    // An empty rail list fails; otherwise only the last rail's kind is looked at.
    const bool endsWithCategories = !rails.empty() && rails.back().rail.kind() == HomeRail::Kind::categories;
    checks.record("home-ends-with-categories", endsWithCategories, rails.empty() ? "none" : rails.back().id());

    const bool curated = std::ranges::any_of(rails, [](const HomeRailContent& rail) {
        return rail.rail.kind() == HomeRail::Kind::curated;
    });
    checks.record("home-has-a-curated-row", curated,
                  std::to_string(model.curatedSections().size()) + " curated section(s)");

    std::set<std::string> ids;
    for (const auto& rail : rails) ids.insert(rail.id());
    // Any two rails with the same id shrink the set below the rail count and fail the check.
    checks.record("home-rows-are-unique", ids.size() == rails.size(), "");

    const WallpaperList& fresh = model.freshWallpapers();
    const WallpaperList& catalog = model.catalog();
    // Both lists empty counts as a pass, and exactly one empty leaves it false. Otherwise the
    // first fresh item's createdAt must equal the greatest createdAt in the catalogue, so a tie
    // with another wallpaper still passes.
    bool newest = fresh.empty() && catalog.empty();
    if (!fresh.empty() && !catalog.empty()) {
        const auto greatest = std::ranges::max_element(
            catalog, [](const Wallpaper& a, const Wallpaper& b) { return a.createdAt < b.createdAt; });
        newest = fresh.front().createdAt == greatest->createdAt;
    }
    checks.record("new-arrivals-are-the-newest", newest, fresh.empty() ? "none" : fresh.front().createdAt);
}

void offlineSearch(const AppModel& model, CheckList& checks) {
    CatalogQuery query;
    query.text = offlineSearchText;
    const auto results = query.results(model.catalog());
    // The query runs over the model's catalogue as loaded, and passes if the fixture ID appears
    // anywhere among the results.
    const bool found = std::ranges::any_of(results, [](const Wallpaper& w) { return w.id() == fixtureID; });
    checks.record("offline-search", found, "");
}

}  // namespace

// Builds three sets: the listed category IDs, the category IDs that wallpapers use (leaving out
// importsCategory), and every wallpaper key. A used ID with no entry in Wallpaper::categoryNames
// goes into the unnamed list, so a wallpaper in category 7 without a name puts "7" in the detail
// and fails the check.
CategoryVerdict categoryCount(const std::vector<WallpaperCategory>& categories, const std::vector<Wallpaper>& catalog) {
    std::set<std::int64_t> categoryIds;
    for (const auto& category : categories) categoryIds.insert(category.id);
    std::set<std::int64_t> used;
    std::set<std::int64_t> keys;
    for (const auto& wallpaper : catalog) {
        if (wallpaper.categoryId != importsCategory) used.insert(wallpaper.categoryId);
        keys.insert(wallpaper.key);
    }
    std::set<std::int64_t> named;
    std::vector<std::string> unnamed;
    for (const std::int64_t id : used) {
        if (Wallpaper::categoryNames().contains(id)) {
            named.insert(id);
        } else {
            unnamed.push_back(std::to_string(id));
        }
    }
    // Each listed category needs a non-empty name, and its poster key must be the key of some
    // wallpaper in the catalogue.
    const bool wellMade = std::ranges::all_of(categories, [&](const WallpaperCategory& category) {
        return !category.categoryName.empty() && keys.contains(category.wallpaperKey);
    });
    // used == named means every used ID has a name, and includes then requires each of them to be
    // in the category list. Listed categories that no wallpaper uses are allowed; a duplicate
    // listed ID fails through the size comparison.
    const bool pass = !categories.empty() && categoryIds.size() == categories.size() && wellMade &&
                      std::ranges::includes(categoryIds, named) && used == named;
    return {pass, std::to_string(categories.size()) + " categories; " + std::to_string(used.size()) +
                      " in catalog; [" + joined(unnamed, ", ") + "] unnamed"};
}

QCoro::Task<void> catalogChecks(AppModel& model, CheckList& checks, CatalogFacts facts) {
    catalogCount(model, checks);
    uniqueIdentities(model, checks);
    homeChecks(model, checks, facts.heroTitle);
    offlineSearch(model, checks);

    const WallpaperList& catalog = model.catalog();
    const auto localPosters = static_cast<std::size_t>(
        std::ranges::count_if(catalog, [&](const Wallpaper& w) { return hasLocalPoster(model, w); }));
    // Outside on-demand builds every poster must be a local file, and the four on-demand checks
    // are skipped.
    if (!model.isOnDemandBuild()) {
        checks.record("all-posters", localPosters == catalog.size(),
                      std::to_string(localPosters) + " of " + std::to_string(catalog.size()));
        co_return;
    }

    const auto& manifest = model.deliveryManifest();
    // In an on-demand build a wallpaper without a local poster is acceptable if the manifest lists
    // its ID. With no manifest, every non-local poster counts as having no source.
    const auto withoutSource = std::ranges::count_if(catalog, [&](const Wallpaper& w) {
        return !hasLocalPoster(model, w) && (!manifest || !manifest->assets.contains(w.id()));
    });
    checks.record("poster-catalog-complete", withoutSource == 0,
                  std::to_string(localPosters) + " bundled; " + std::to_string(catalog.size() - localPosters) +
                      " from the verified manifest; " + std::to_string(withoutSource) + " with no poster source");

    std::error_code error;
    // symlink_status makes a link at that path count as present, even a dangling one; on an error
    // the status reads as absent.
    const bool bulkLibrary = fs::exists(fs::symlink_status(model.resourceRoot() / "Skyloom Library/Media", error));
    checks.record("no-embedded-bulk-library", !bulkLibrary, "");

    const std::string host = manifest ? manifest->baseURL.host() : std::string();
    // Fails with no manifest or an empty host; otherwise the manifest base URL's host must equal
    // facts.ownedHost exactly.
    checks.record("owned-delivery-origin", manifest && !host.empty() && host == facts.ownedHost, "");

    // The one await in the run, for the media store's set of downloaded original IDs. The next
    // check passes only with no attached library path and at most cleanProfileOriginals originals.
    const std::set<std::string> originals = co_await model.media().downloadIDs();
    const auto& libraryPath = model.state().settings.libraryPath;
    checks.record("clean-profile-does-not-discover-development-archive",
                  !libraryPath && originals.size() <= cleanProfileOriginals,
                  std::to_string(originals.size()) + " local originals; library " +
                      (libraryPath ? *libraryPath : std::string("not attached")));
}

}  // namespace vividra::SelfCheck
