#include "WallpaperCore/Search/CatalogQuery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ranges>
#include <utility>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "WallpaperCore/Search/CatalogSearch.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace {

// The collation locale of the user's environment, as POSIX orders the variables;
// empty for the root collation.
std::string collationLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);  // read once, at first use
        if (value == nullptr || *value == '\0') continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        // ICU's POSIX tailoring orders ASCII by code point, capitals first: not a
        // case-insensitive order, so the POSIX locales collate as the root.
        if (name == "C" || name == "POSIX" || name.ends_with("_POSIX")) return "";
        return name;
    }
    return "";
}

std::unique_ptr<icu::Collator> titleCollator() {
    static const std::string localeName = collationLocaleName();
    const icu::Locale locale = localeName.empty() ? icu::Locale::getRoot() : icu::Locale(localeName.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return nullptr;
    }
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

// Sort key bytes: comparing two keys gives the collator's comparison of the texts.
std::string sortKey(const icu::Collator& collator, std::string_view text) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    std::string key(64, '\0');
    for (;;) {
        const int32_t needed =
            collator.getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (std::cmp_less_equal(needed, key.size())) {
            key.resize(static_cast<std::size_t>(needed));
            return key;
        }
        key.resize(static_cast<std::size_t>(needed));
    }
}

// The text the browse filter searches: title, category name, slug (hyphens kept)
// and tags, folded as one.
std::string searchText(const Wallpaper& wallpaper) {
    std::string text = wallpaper.title + ' ' + wallpaper.category() + ' ' + wallpaper.slug + ' ';
    for (const std::string& tag : wallpaper.tags) {
        if (&tag != &wallpaper.tags.front()) text += ' ';
        text += tag;
    }
    return CatalogSearch::fold(text);
}

// One kept wallpaper with what its sort compares; the value a sort does not use
// stays empty or 0 and so never decides.
struct Keyed {
    const Wallpaper* wallpaper = nullptr;
    std::string text;         // NFC `createdAt` (latest) or title sort key (title)
    std::int64_t number = 0;  // downloads (popular) or likes (liked)
};

void sortKept(std::vector<Keyed>& kept, WallpaperSort sort) {
    // Each order is lexicographic over the sort's value and then the key, so texts
    // that differ but compare equal are ordered by key like identical ones.
    const bool ascendingText = sort == WallpaperSort::title;
    std::ranges::stable_sort(kept, [ascendingText](const Keyed& a, const Keyed& b) {
        if (a.number != b.number) return a.number > b.number;
        if (a.text != b.text) return ascendingText ? a.text < b.text : a.text > b.text;
        return a.wallpaper->key < b.wallpaper->key;
    });
}

}  // namespace

const std::array<ResolutionFilter, 5>& ResolutionFilter::allCases() {
    static constexpr std::array<ResolutionFilter, 5> cases{all, ultrawide, landscape, hd, fourK};
    return cases;
}

std::optional<ResolutionFilter> ResolutionFilter::fromRawValue(std::string_view rawValue) {
    return vividra::fromRawValue<Case>(rawValue);
}

std::string_view ResolutionFilter::rawValue() const { return vividra::rawValue(value); }

bool ResolutionFilter::matches(const Wallpaper& wallpaper) const {
    const std::int64_t width = wallpaper.resolutionWidth;
    const std::int64_t height = wallpaper.resolutionHeight;
    const double aspect = static_cast<double>(width) / static_cast<double>(height >= 2 ? height : 1);
    switch (value) {
        case all: return true;
        case ultrawide: return aspect > 2.2;
        case landscape: return std::fabs(aspect - 16.0 / 9.0) < 0.08;
        case hd: return width == 1920 && height == 1080;
        case fourK: return width >= 3840 && height >= 2100;
    }
    return false;
}

ResolutionFilter ResolutionFilter::fromJson(const Json& value) { return json::decode<Case>(value); }

Json ResolutionFilter::toJson() const { return json::rawJson(value); }

const std::array<WallpaperSort, 4>& WallpaperSort::allCases() {
    static constexpr std::array<WallpaperSort, 4> cases{latest, popular, liked, title};
    return cases;
}

std::optional<WallpaperSort> WallpaperSort::fromRawValue(std::string_view rawValue) {
    return vividra::fromRawValue<Case>(rawValue);
}

std::string_view WallpaperSort::rawValue() const { return vividra::rawValue(value); }

WallpaperSort WallpaperSort::fromJson(const Json& value) { return json::decode<Case>(value); }

Json WallpaperSort::toJson() const { return json::rawJson(value); }

std::vector<Wallpaper> CatalogQuery::results(std::span<const Wallpaper> wallpapers,
                                             std::vector<Wallpaper> storage) const {
    const std::vector<std::string> terms = CatalogSearch::words(CatalogSearch::fold(text));
    const std::unique_ptr<icu::Collator> collator = sort == WallpaperSort::title ? titleCollator() : nullptr;

    std::vector<Keyed> kept;
    for (const Wallpaper& wallpaper : wallpapers) {
        if (category && *category != wallpaper.categoryId) continue;
        if (!resolution.matches(wallpaper)) continue;
        if (monochrome && !wallpaper.isMonochrome) continue;
        if (lockscreen && !wallpaper.forLockscreen) continue;
        if (!terms.empty()) {
            const std::string haystack = searchText(wallpaper);
            const bool all = std::ranges::all_of(
                terms, [&](const std::string& term) { return CatalogSearch::occurs(term, haystack); });
            if (!all) continue;
        }

        Keyed entry;
        entry.wallpaper = &wallpaper;
        switch (sort.value) {
            case WallpaperSort::latest: entry.text = vividra::text::nfc(wallpaper.createdAt); break;
            case WallpaperSort::popular: entry.number = wallpaper.downloads; break;
            case WallpaperSort::liked: entry.number = wallpaper.likes; break;
            case WallpaperSort::title:
                // Without a collator (no ICU data) titles fall back to their own bytes.
                entry.text = collator ? sortKey(*collator, wallpaper.title) : wallpaper.title;
                break;
        }
        kept.push_back(std::move(entry));
    }
    sortKept(kept, sort);

    std::vector<Wallpaper> result = std::move(storage);
    result.clear();
    result.reserve(kept.size());
    for (const Keyed& entry : kept) result.push_back(*entry.wallpaper);
    return result;
}

}  // namespace vividra
