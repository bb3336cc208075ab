#pragma once
// The rails of the home page: the catalogue's curated sections, the rail identities
// and the rules that turn the user's saved order and hidden rails into the rails shown.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

// One curated section of the catalogue; identity is `id`.
struct CuratedSection {
    std::string id;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> wallpaperIDs;  // wallpaper ids in display order

    static constexpr std::size_t maximumIdLength = 64;
    static constexpr std::size_t maximumTitleLength = 80;
    static constexpr std::size_t maximumWallpapers = 100;

    // `id` 1 to 64 characters without ":", `title` 1 to 80 characters, 1 to 100
    // wallpaper ids (user-perceived characters). The subtitle and the ids' contents
    // are not checked.
    bool isWellFormed() const;

    // "id", "title" and "wallpaperIDs" are required; "subtitle" may be missing or null.
    static CuratedSection fromJson(const Json& object);
    // An absent subtitle is left out.
    Json toJson() const;

    bool operator==(const CuratedSection&) const = default;
};

// One rail of the home page. Identifier texts (stored in the user state): "recent",
// "saved", "curated:" followed by the section id, "fresh", "popular", "categories".
class HomeRail {
public:
    // In declared order.
    enum class Kind { recentlyUsed, recentlySaved, curated, fresh, popular, categories };

    static HomeRail recentlyUsed() { return HomeRail(Kind::recentlyUsed, {}); }
    static HomeRail recentlySaved() { return HomeRail(Kind::recentlySaved, {}); }
    static HomeRail curated(std::string sectionId) { return HomeRail(Kind::curated, std::move(sectionId)); }
    static HomeRail fresh() { return HomeRail(Kind::fresh, {}); }
    static HomeRail popular() { return HomeRail(Kind::popular, {}); }
    static HomeRail categories() { return HomeRail(Kind::categories, {}); }

    // The rail an identifier text names (exact, case-sensitive), or none. "curated:"
    // needs at least one more character; the rest, ":" included, is the section id.
    static std::optional<HomeRail> fromId(std::string_view id);

    Kind kind() const { return kind_; }
    // The section id of a curated rail; empty for the others.
    const std::string& sectionId() const { return sectionId_; }
    std::string id() const;
    // The rail is left out while it has no items.
    bool hidesWhenEmpty() const;
    // The user may hide the rail (every rail but `categories`).
    bool isOptional() const;

    bool operator==(const HomeRail&) const = default;

private:
    HomeRail(Kind kind, std::string sectionId) : kind_(kind), sectionId_(std::move(sectionId)) {}

    Kind kind_;
    std::string sectionId_;
};

}  // namespace vividra

template <>
struct std::hash<vividra::HomeRail> {
    std::size_t operator()(const vividra::HomeRail& rail) const noexcept;
};

template <>
struct std::hash<vividra::CuratedSection> {
    std::size_t operator()(const vividra::CuratedSection& section) const noexcept;
};

namespace vividra::HomeLayout {

// The most items one rail holds.
inline constexpr std::size_t railLength = 15;

// recent, saved, one curated rail per section id (in the given order), fresh, popular, categories.
std::vector<HomeRail> defaultOrder(const std::vector<std::string>& curated);

// The rails to show, in order. `curated`: the ids of the catalogue's sections in
// catalogue order; `empty`: rails that currently have no items; `hidden`: identifier
// texts of the rails the user hid; `order`: the user's saved identifier texts (may be
// empty or stale). Unknown and withdrawn rails in `order` are dropped, repeats keep
// their first place, missing rails are placed after their nearest present predecessor
// in the default order; then empty rails that hide when empty, and hidden rails other
// than `categories`, are left out.
std::vector<HomeRail> resolve(const std::vector<std::string>& curated, const std::unordered_set<HomeRail>& empty,
                              const std::set<std::string>& hidden, const std::vector<std::string>& order);

// The rails the user may reorder and hide, in the current order: the resolved rails
// with nothing empty or hidden, less `categories`.
std::vector<HomeRail> customizable(const std::vector<std::string>& curated, const std::vector<std::string>& order);

}  // namespace vividra::HomeLayout
