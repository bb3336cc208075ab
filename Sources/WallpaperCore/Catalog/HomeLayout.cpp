/*
 * Implements the curated section checks and JSON mapping, the rail identifier texts, and the home
 * layout rules. `fixedRails` is read both ways: `fromId` turns a text into a rail, and `id` turns
 * a rail back into its text. `resolve` starts from `defaultOrder`, lays the user's saved order
 * over it, then drops empty and hidden rails. `customizable` reuses `resolve` with nothing empty
 * or hidden. The `std::hash` specialisations let `resolve` keep rails in unordered sets.
 */
#include "WallpaperCore/Catalog/HomeLayout.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "WallpaperCore/Support/Hashing.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace {

// `fromId` also requires at least one character after this prefix, so "curated:" alone names no
// rail.
constexpr std::string_view curatedPrefix = "curated:";

// Curated rails are absent from this table because their text depends on the section id, so `id`
// handles them before searching it.
constexpr std::array fixedRails{
    std::pair{HomeRail::Kind::recentlyUsed, std::string_view("recent")},
    std::pair{HomeRail::Kind::recentlySaved, std::string_view("saved")},
    std::pair{HomeRail::Kind::fresh, std::string_view("fresh")},
    std::pair{HomeRail::Kind::popular, std::string_view("popular")},
    std::pair{HomeRail::Kind::categories, std::string_view("categories")},
};

}  // namespace

// ---- CuratedSection ---------------------------------------------------------------

bool CuratedSection::isWellFormed() const {
    return !id.empty() && id.find(':') == std::string::npos && text::hasAtMostCharacters(id, maximumIdLength) &&
           !title.empty() && text::hasAtMostCharacters(title, maximumTitleLength) && !wallpaperIDs.empty() &&
           wallpaperIDs.size() <= maximumWallpapers;
}

CuratedSection CuratedSection::fromJson(const Json& value) {
    // No `isWellFormed` check is made here, so a decoded section can break the limits until a
    // caller checks it.
    const Json& object = json::requireObject(value);
    return CuratedSection{
        .id = json::required<std::string>(object, "id"),
        .title = json::required<std::string>(object, "title"),
        .subtitle = json::optional<std::string>(object, "subtitle"),
        .wallpaperIDs = json::required<std::vector<std::string>>(object, "wallpaperIDs"),
    };
}

Json CuratedSection::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["title"] = title;
    if (subtitle) object["subtitle"] = *subtitle;
    object["wallpaperIDs"] = wallpaperIDs;
    return object;
}

// ---- HomeRail ---------------------------------------------------------------------

std::optional<HomeRail> HomeRail::fromId(std::string_view id) {
    for (const auto& [kind, text] : fixedRails) {
        if (id == text) return HomeRail(kind, {});
    }
    // For example, "curated:a:b" gives the section id "a:b".
    if (id.starts_with(curatedPrefix) && id.size() > curatedPrefix.size()) {
        return curated(std::string(id.substr(curatedPrefix.size())));
    }
    return std::nullopt;
}

std::string HomeRail::id() const {
    // For example, section "summer" gives "curated:summer".
    if (kind_ == Kind::curated) return std::string(curatedPrefix) + sectionId_;
    for (const auto& [kind, text] : fixedRails) {
        if (kind == kind_) return std::string(text);
    }
    // Every declared kind other than `curated` is in the table, so this empty result is reached
    // only by a value outside the enumeration.
    return {};
}

bool HomeRail::hidesWhenEmpty() const {
    return kind_ == Kind::recentlyUsed || kind_ == Kind::recentlySaved || kind_ == Kind::curated;
}

bool HomeRail::isOptional() const { return kind_ != Kind::categories; }

// ---- HomeLayout -------------------------------------------------------------------

namespace HomeLayout {

std::vector<HomeRail> defaultOrder(const std::vector<std::string>& curated) {
    std::vector<HomeRail> rails{HomeRail::recentlyUsed(), HomeRail::recentlySaved()};
    // Reserving here gives room for the final 2 + n + 3 rails. A repeated section id gives a
    // repeated curated rail.
    rails.reserve(curated.size() + 5);
    for (const std::string& section : curated) rails.push_back(HomeRail::curated(section));
    rails.push_back(HomeRail::fresh());
    rails.push_back(HomeRail::popular());
    rails.push_back(HomeRail::categories());
    return rails;
}

std::vector<HomeRail> resolve(const std::vector<std::string>& curated, const std::unordered_set<HomeRail>& empty,
                              const std::set<std::string>& hidden, const std::vector<std::string>& order) {
    const std::vector<HomeRail> defaults = defaultOrder(curated);
    const std::unordered_set<HomeRail> known(defaults.begin(), defaults.end());

    // The saved order: known rails only, each at its first place.
    std::vector<HomeRail> rails;
    std::unordered_set<HomeRail> placed;
    for (const std::string& text : order) {
        auto rail = HomeRail::fromId(text);
        // The `insert(...).second` check keeps only the first occurrence. For example, ["fresh",
        // "bogus", "recent", "fresh"] gives [fresh, recent].
        if (rail && known.contains(*rail) && placed.insert(*rail).second) rails.push_back(std::move(*rail));
    }

    // Every default rail not yet placed goes right after the nearest rail before it
    // (in the default order) that is placed, or to the front when there is none.
    for (auto candidate = defaults.begin(); candidate != defaults.end(); ++candidate) {
        // This also skips a later copy of a repeated curated rail, because its first copy was
        // placed earlier in this loop, so each rail ends up in the result once.
        if (placed.contains(*candidate)) continue;
        const auto first = std::find(defaults.begin(), candidate, *candidate);  // repeated section ids
        auto position = rails.begin();
        // This walks backwards through the default order. With curated ["a"] and order ["popular",
        // "recent"], the missing rails are added as follows: saved after recent, curated:a after
        // saved, fresh after curated:a, and categories after popular. The result is [popular,
        // categories, recent, saved, curated:a, fresh]. An empty order gives the default order.
        for (auto before = std::make_reverse_iterator(first); before != defaults.rend(); ++before) {
            if (placed.contains(*before)) {
                // The search always succeeds, because every rail in `placed` was pushed into
                // `rails`.
                position = std::next(std::find(rails.begin(), rails.end(), *before));
                break;
            }
        }
        // `position` is recomputed on each pass, so invalidating `rails` iterators here does no
        // harm.
        rails.insert(position, *candidate);
        placed.insert(*candidate);
    }

    // `empty` only removes recent, saved and curated rails, so fresh and popular stay even when
    // empty. `hidden` is matched by identifier text, such as "curated:summer", and never removes
    // `categories`.
    std::erase_if(rails, [&](const HomeRail& rail) {
        if (rail.hidesWhenEmpty() && empty.contains(rail)) return true;
        return rail.kind() != HomeRail::Kind::categories && hidden.contains(rail.id());
    });
    return rails;
}

std::vector<HomeRail> customizable(const std::vector<std::string>& curated, const std::vector<std::string>& order) {
    // With nothing empty or hidden, this is the full ordered list.
    std::vector<HomeRail> rails = resolve(curated, {}, {}, order);
    std::erase_if(rails, [](const HomeRail& rail) { return rail.kind() == HomeRail::Kind::categories; });
    return rails;
}

}  // namespace HomeLayout

}  // namespace vividra

// The hash uses both fields that the defaulted `==` compares, so equal rails hash alike.
std::size_t std::hash<vividra::HomeRail>::operator()(const vividra::HomeRail& rail) const noexcept {
    std::size_t seed = 0;
    vividra::hashing::combine(seed, static_cast<int>(rail.kind()));
    vividra::hashing::combine(seed, rail.sectionId());
    return seed;
}

// All four fields of the defaulted `==` are hashed.
std::size_t std::hash<vividra::CuratedSection>::operator()(const vividra::CuratedSection& section) const noexcept {
    std::size_t seed = 0;
    vividra::hashing::combine(seed, section.id);
    vividra::hashing::combine(seed, section.title);
    vividra::hashing::combine(seed, section.subtitle);
    vividra::hashing::combineEach(seed, section.wallpaperIDs);
    return seed;
}
