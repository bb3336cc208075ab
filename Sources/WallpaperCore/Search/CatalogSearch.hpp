#pragma once
// How the system compares words: the one text folding (case- and
// diacritic-insensitive), the normalised form of a query, stop words and tokens,
// and the scored ranking of wallpapers against a query.
//
// Folding: text made only of ASCII bytes lowers "A" to "Z" byte by byte and keeps
// every other byte. Any other text goes through ICU, independent of the user's
// locale (the fixed "en_US_POSIX" behaviour: no Turkic or Lithuanian casing rules):
// canonical decomposition, default full case folding, decomposition again, removal
// of every nonspacing mark (general category Mn: accents, cedillas, ...), then
// canonical composition. So "Café", "CAFE" and "cafe\u0301" all fold to "cafe",
// and every folded text is in NFC. Ill-formed UTF-8 becomes U+FFFD.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra::CatalogSearch {

// Score awards of the ranking.
inline constexpr std::int64_t exactTitleScore = 1000;
inline constexpr std::int64_t titlePrefixScore = 100;
inline constexpr std::int64_t allTokensScore = 80;
inline constexpr std::int64_t perTokenScore = 20;
inline constexpr std::int64_t categoryNameScore = 50;

// Case- and diacritic-insensitive form of a text.
std::string fold(std::string_view text);

// The pieces of a text between characters with the Unicode White_Space property,
// empty pieces dropped.
std::vector<std::string> words(std::string_view text);

// Folded text with whitespace runs collapsed to one space and no whitespace at
// either end: the form in which queries and searchable fields are compared.
std::string normalized(std::string_view text);

// "on", "the", "in", "a", "an", "of", "and", "with", "wallpaper", "wallpapers".
const std::set<std::string, std::less<>>& stopWords();

// The tokens of an already normalised query: its pieces between spaces, stop words
// dropped; when nothing remains, the whole query as the one token.
std::vector<std::string> tokens(std::string_view query);

// Whether `token` occurs in `text` as a run of bytes (the empty token always does).
bool occurs(std::string_view token, std::string_view text);

// The four searchable fields of a wallpaper, each normalised. A token matches a
// wallpaper when it lies within one of them.
struct SearchFields {
    std::string title;
    std::string category;
    std::string slug;  // hyphens read as spaces
    std::string tags;  // joined with single spaces

    static SearchFields of(const Wallpaper& wallpaper);
};

// The score of a wallpaper whose normalised title and category name are given and
// which matched `matched` of `tokenCount` tokens of the normalised query: the sum of
// the three parts below.
std::int64_t score(std::string_view title, std::string_view category, std::string_view query,
                   std::size_t matched, std::size_t tokenCount);
// Exact title and title prefix.
std::int64_t titleAwards(std::string_view title, std::string_view query);
// All tokens and per token.
std::int64_t tokenAwards(std::size_t matched, std::size_t tokenCount);
// Category name.
std::int64_t categoryAward(std::string_view category, std::string_view query);

// A scored candidate: its position in the searched list and what ranks it.
struct Ranked {
    std::size_t position = 0;
    std::int64_t score = 0;
    std::int64_t downloads = 0;
    std::int64_t key = 0;
};

// Best first: higher score, then more downloads, then smaller key, then earlier
// position (so candidates given in position order are sorted stably).
void rank(std::vector<Ranked>& candidates);

// The wallpapers that match the query, best first; empty for an empty query.
std::vector<Wallpaper> results(std::string_view query, std::span<const Wallpaper> wallpapers);

}  // namespace vividra::CatalogSearch
