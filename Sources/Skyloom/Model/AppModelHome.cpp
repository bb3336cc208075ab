// The home page's content: the curated sections, the rails with the user's order and
// hidden rails, the heading actions, the hero carousel and the status menu's title line.
#include "Skyloom/Model/AppModel.hpp"

#include <QPointer>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vividra {

namespace {

// These constants build the single editors-pick section made from the home document when the
// catalogue document brings no home sections.
constexpr std::string_view editorsPickID = "editors-pick";
constexpr std::string_view editorsPickTitle = "Vividra's Pick";
constexpr std::string_view editorsPickSubtitle = "Curated selection of the finest wallpapers";
constexpr std::string_view noActiveWallpaper = "No active wallpaper";
// The carousel's length when the home document is missing.
constexpr std::size_t catalogueHeroLength = 8;

// The fixed heading text of one non-curated rail kind.
struct FixedRailText {
    HomeRail::Kind kind;
    std::string_view title;
    std::string_view subtitle;
};

// Each non-curated kind appears here once. `fixedText` is only called for those kinds.
constexpr std::array fixedRailTexts{
    FixedRailText{HomeRail::Kind::recentlyUsed, "Jump Back In", "Wallpapers you have used recently"},
    FixedRailText{HomeRail::Kind::recentlySaved, "Recently Saved", "The wallpapers you saved most recently"},
    FixedRailText{HomeRail::Kind::fresh, "New Arrivals", "The latest additions to the collection"},
    FixedRailText{HomeRail::Kind::popular, "Most Downloaded", "The most downloaded wallpapers in the collection"},
    FixedRailText{HomeRail::Kind::categories, "Categories", "Browse wallpapers by category"},
};

const FixedRailText& fixedText(HomeRail::Kind kind) {
    return *std::find_if(fixedRailTexts.begin(), fixedRailTexts.end(),
                         [kind](const FixedRailText& text) { return text.kind == kind; });
}

// The sections by id, the first of a repeated id winning, and their ids in order
// (repeats included: the layout rules drop them).
struct SectionIndex {
    // The map points into the section list it was built from, so an index is only used inside the
    // call that builds it.
    std::unordered_map<std::string, const CuratedSection*> byID;
    std::vector<std::string> ids;

    explicit SectionIndex(const CuratedSectionList& sections) {
        for (const CuratedSection& section : sections) {
            // `try_emplace` leaves an id that is already present alone, which is why the first of
            // a repeated id wins.
            byID.try_emplace(section.id, &section);
            ids.push_back(section.id);
        }
    }
};

}  // namespace

void AppModel::setHomeRails(HomeRailList value) {
    // Any rails set from outside are marked stale. `rebuildHomeRails` alone clears that mark.
    homeRailsStale_ = true;
    homeRails_ = std::move(value);
    emit homeRailsChanged();
}

void AppModel::rebuildCuratedSections() {
    // The order of preference is: the catalogue document's non-empty home sections as they are,
    // then the home document's editors pick, then no sections at all.
    if (deliveryManifest_ && deliveryManifest_->home && !deliveryManifest_->home->empty()) {
        setCuratedSections(*deliveryManifest_->home);
        return;
    }
    if (home_ && !home_->editorsPick.data.empty()) {
        CuratedSection section;
        section.id = editorsPickID;
        section.title = editorsPickTitle;
        // The home document's own subtitle is preferred; the fixed subtitle is used only when it
        // has none.
        section.subtitle = home_->editorsPick.subtitle.value_or(std::string(editorsPickSubtitle));
        for (const Wallpaper& wallpaper : home_->editorsPick.data) section.wallpaperIDs.push_back(wallpaper.id());
        setCuratedSections({std::move(section)});
        return;
    }
    setCuratedSections({});
}

void AppModel::rebuildHomeRails() {
    const SectionIndex sections(curatedSections_);

    // The first `limit` ids, each through the look-up, unknown ones skipped.
    const auto knownOfFirst = [&](const std::vector<std::string>& ids, std::size_t limit) {
        WallpaperList items;
        // For example, with ids [a, x, b], x unknown and a limit of 2, only a and x are looked at,
        // giving [a]. `firstKnown` on the same input gives [a, b].
        for (std::size_t index = 0; index < std::min(limit, ids.size()); ++index) {
            if (const Wallpaper* found = findWallpaper(ids[index])) items.push_back(*found);
        }
        return items;
    };
    // Unknown ids skipped first, then the first `limit` of the known ones.
    const auto firstKnown = [&](const std::vector<std::string>& ids, std::size_t limit) {
        WallpaperList items;
        for (const std::string& id : ids) {
            if (items.size() == limit) break;
            if (const Wallpaper* found = findWallpaper(id)) items.push_back(*found);
        }
        return items;
    };

    const auto content = [&](const HomeRail& rail) -> std::optional<HomeRailContent> {
        HomeRailContent result;
        result.rail = rail;
        if (rail.kind() == HomeRail::Kind::curated) {
            // A curated rail whose section is gone counts as empty, the same as a rail with no
            // known wallpapers.
            const auto section = sections.byID.find(rail.sectionId());
            if (section == sections.byID.end()) return std::nullopt;
            result.title = section->second->title;
            result.subtitle = section->second->subtitle.value_or("");
            result.items = firstKnown(section->second->wallpaperIDs, HomeLayout::railLength);
        } else {
            const FixedRailText& text = fixedText(rail.kind());
            result.title = text.title;
            result.subtitle = text.subtitle;
            switch (rail.kind()) {
                case HomeRail::Kind::recentlyUsed:
                    // History rails cut at the rail length before the look-up, so forgotten
                    // wallpapers shorten them. Curated rails fill up past unknown ids instead.
                    result.items = knownOfFirst(state_.history, HomeLayout::railLength);
                    result.librarySection = LibrarySection::recent;
                    break;
                case HomeRail::Kind::recentlySaved:
                    result.items = knownOfFirst(state_.favoriteHistory, HomeLayout::railLength);
                    result.librarySection = LibrarySection::saved;
                    break;
                case HomeRail::Kind::fresh:
                    // The fresh and popular rails take their prepared lists as they are, with no
                    // rail-length cut here.
                    result.items = freshWallpapers_;
                    break;
                case HomeRail::Kind::popular:
                    result.items = mostDownloaded_;
                    break;
                case HomeRail::Kind::categories:
                // Categories have no items of their own. Curated rails never reach this point,
                // since the branch above handles them.
                case HomeRail::Kind::curated:
                    break;
            }
        }
        // The category grid is drawn from `categories`, so that rail is never empty.
        if (result.items.empty() && rail.kind() != HomeRail::Kind::categories) return std::nullopt;
        return result;
    };

    // Content of every default rail, hidden ones included, before the user's choices.
    std::unordered_map<HomeRail, HomeRailContent> contents;
    std::unordered_set<HomeRail> empty;
    // A rail is computed once, even when a repeated section id yields it twice. The first result,
    // content or empty, stands.
    for (const HomeRail& rail : HomeLayout::defaultOrder(sections.ids)) {
        if (contents.contains(rail) || empty.contains(rail)) continue;  // a repeated section id
        if (auto railContent = content(rail)) {
            contents.emplace(rail, std::move(*railContent));
        } else {
            empty.insert(rail);
        }
    }

    HomeRailList rails;
    for (const HomeRail& rail :
         HomeLayout::resolve(sections.ids, empty, state_.hiddenHomeRails, state_.homeRailOrder)) {
        if (const auto found = contents.find(rail); found != contents.end()) rails.push_back(found->second);
    }
    // Cleared before observers hear of the rails, so that a change they make marks them again.
    homeRailsStale_ = false;
    homeRails_ = std::move(rails);
    emit homeRailsChanged();
}

std::vector<CustomizableRail> AppModel::customizableRails() const {
    const SectionIndex sections(curatedSections_);
    std::vector<CustomizableRail> rails;
    // Titles are produced for the rail editor. A curated rail whose section is not present shows
    // its bare section id.
    for (HomeRail& rail : HomeLayout::customizable(sections.ids, state_.homeRailOrder)) {
        std::string title;
        if (rail.kind() == HomeRail::Kind::curated) {
            const auto section = sections.byID.find(rail.sectionId());
            title = section != sections.byID.end() ? section->second->title : rail.sectionId();
        } else {
            title = fixedText(rail.kind()).title;
        }
        rails.push_back(CustomizableRail{std::move(rail), std::move(title)});
    }
    return rails;
}

std::function<void()> AppModel::headingAction(const HomeRailContent& content) {
    const QPointer<AppModel> model(this);
    // Rails tied to a library section open that section on the library page. Fresh and popular
    // open explore with their sort. Every other rail gets an empty function.
    if (content.librarySection) {
        return [model, section = *content.librarySection] {
            if (!model) return;
            model->setLibrarySection(section);
            // The page is set only when it differs, so an unchanged page emits nothing.
            if (model->page() != Page::library) model->setPage(Page::library);
        };
    }
    const auto explore = [model](WallpaperSort sort) {
        return [model, sort] {
            if (!model) return;
            // A new query with only the sort set replaces the current one, so earlier query
            // settings do not carry over.
            CatalogQuery query;
            query.sort = sort;
            model->setQuery(std::move(query));
            if (model->page() != Page::explore) model->setPage(Page::explore);
        };
    };
    switch (content.rail.kind()) {
        case HomeRail::Kind::fresh:
            return explore(WallpaperSort::latest);
        case HomeRail::Kind::popular:
            return explore(WallpaperSort::popular);
        default:
            return {};
    }
}

void AppModel::setRail(const HomeRail& rail, bool visible) {
    PersistentState next = state_;
    if (visible) {
        // Visibility is stored by rail id in the hidden set. Showing a rail that was never hidden
        // leaves the set as it was.
        next.hiddenHomeRails.erase(rail.id());
    } else {
        next.hiddenHomeRails.insert(rail.id());
    }
    setState(std::move(next));
}

void AppModel::moveRail(const HomeRail& rail, int offset) {
    std::vector<CustomizableRail> rails = customizableRails();
    const auto found = std::find_if(rails.begin(), rails.end(),
                                    [&](const CustomizableRail& candidate) { return candidate.rail == rail; });
    if (found == rails.end()) return;
    const auto position = static_cast<std::int64_t>(found - rails.begin());
    const std::int64_t target = position + offset;
    // A move past either end, or of a rail not in the list, changes nothing.
    if (target < 0 || target >= static_cast<std::int64_t>(rails.size())) return;
    std::swap(rails[static_cast<std::size_t>(position)], rails[static_cast<std::size_t>(target)]);

    PersistentState next = state_;
    // The whole order is rewritten. For example, [A, B, C] with C moved by −1 is stored as A, C,
    // B, so rails never moved before are pinned as well.
    next.homeRailOrder.clear();
    for (const CustomizableRail& entry : rails) next.homeRailOrder.push_back(entry.rail.id());
    setState(std::move(next));
}

WallpaperList AppModel::heroWallpapers() const {
    // With a home document, its carousel is used as it is, even when empty, in which case there is
    // no hero. Only without a home document are the first catalogue entries used.
    if (home_) return home_->heroCarousel.data;
    const auto end = catalog_.begin() + static_cast<std::ptrdiff_t>(std::min(catalogueHeroLength, catalog_.size()));
    return WallpaperList(catalog_.begin(), end);
}

OptionalWallpaper AppModel::hero() const {
    WallpaperList entries = heroWallpapers();
    if (entries.empty()) return std::nullopt;
    // The page only counts up, but a negative index must not reach before the list.
    const auto count = static_cast<std::int64_t>(entries.size());
    // Wrapping both ways: `heroIndex_` = −1 with 3 entries gives (−1 % 3) = −1, then (−1 + 3) % 3
    // = 2, the last entry.
    const std::int64_t index = ((heroIndex_ % count) + count) % count;
    return std::move(entries[static_cast<std::size_t>(index)]);
}

std::string AppModel::activeTitle() const {
    if (state_.assignments.empty()) return std::string(noActiveWallpaper);
    // The first assignment in the map's order decides the title. An id the catalogue does not find
    // falls back to the placeholder.
    const Wallpaper* found = findWallpaper(state_.assignments.begin()->second);
    return found != nullptr ? found->title : std::string(noActiveWallpaper);
}

}  // namespace vividra
