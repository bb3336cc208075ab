/*
 * Folds text into a caseless form without nonspacing marks, splits it into words, and scores and
 * ranks wallpapers against a query. `results` normalises the query, drops stop words to get its
 * tokens, and normalises the four fields of each wallpaper the same way. It keeps every wallpaper
 * for which at least one token occurs in some field. It scores those with title, token and
 * category awards, then orders them by score, downloads, key and input position. `fold`, `words`
 * and `normalized` are the shared steps that both the query and the fields pass through.
 */
#include "WallpaperCore/Search/CatalogSearch.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "WallpaperCore/Support/Text.hpp"

namespace vividra::CatalogSearch {

namespace {

// Canonical caseless form without nonspacing marks, composed again.
std::string foldUnicode(std::string_view text) {
    // One status serves both lookups, so a failure in either one sends the text down the
    // case-folding-only path.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposer = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status)) {
        // Without normalisation data only case folding is possible.
        std::string result;
        source.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(result);
        return result;
    }

    // Decomposing before folding and again after it lets marks stand apart to be stripped even
    // when folding yields new characters: "É" becomes "E" plus U+0301, then "e" plus U+0301, then
    // "e".
    icu::UnicodeString decomposed = decomposer->normalize(source, status);
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString caseless = decomposer->normalize(decomposed, status);

    icu::UnicodeString stripped;
    // Steps by code point, since `U16_LENGTH` advances one unit or two for a surrogate pair, so a
    // mark is judged whole.
    for (int32_t i = 0; i < caseless.length();) {
        const UChar32 c = caseless.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    }

    const icu::UnicodeString composed = composer->normalize(stripped, status);
    std::string result;
    (U_SUCCESS(status) ? composed : stripped).toUTF8String(result);
    return result;
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool isAsciiWhiteSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string fold(std::string_view text) {
    // Lowering is all that folding does to ASCII text.
    return text::isAscii(text) ? text::lowercased(text) : foldUnicode(text);
}

// Runs of whitespace give no empty pieces, so "a  b" gives "a" and "b". A malformed UTF-8 sequence
// decodes to a negative value, is never a space, and stays in its word.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> pieces;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    int64_t start = 0;
    int64_t offset = 0;
    while (offset < length) {
        const int64_t at = offset;
        bool space = false;
        if (bytes[offset] < 0x80) {
            space = isAsciiWhiteSpace(bytes[offset]);
            ++offset;
        } else {
            UChar32 c = 0;
            U8_NEXT(bytes, offset, length, c);
            space = c >= 0 && u_isUWhiteSpace(c);
        }
        if (space) {
            if (at > start) pieces.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = offset;
        }
    }
    if (length > start) pieces.emplace_back(text.substr(static_cast<std::size_t>(start)));
    return pieces;
}

// Rejoins the folded words with single spaces, so "  Ocean\tWaves " becomes "ocean waves".
std::string normalized(std::string_view text) {
    std::string result;
    for (const std::string& word : words(fold(text))) {
        if (!result.empty()) result += ' ';
        result += word;
    }
    return result;
}

const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> words{
        "on", "the", "in", "a", "an", "of", "and", "with", "wallpaper", "wallpapers",
    };
    return words;
}

// Splits only on single spaces because its input is already normalised. Looping while `start <=
// size` lets the last piece be read. If every piece is a stop word, the whole query becomes the
// one token, so "the" still searches for "the".
std::vector<std::string> tokens(std::string_view query) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find(' ', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty() && !stopWords().contains(piece)) result.emplace_back(piece);
        start = end + 1;
    }
    if (result.empty()) result.emplace_back(query);
    return result;
}

// A plain substring test, so "sea" occurs in "seashore".
bool occurs(std::string_view token, std::string_view text) {
    return text.find(token) != std::string_view::npos;
}

SearchFields SearchFields::of(const Wallpaper& wallpaper) {
    // Hyphens turn into spaces so that the slug's parts become separate words once normalised.
    std::string slug = wallpaper.slug;
    std::ranges::replace(slug, '-', ' ');
    std::string tags;
    for (const std::string& tag : wallpaper.tags) {
        if (&tag != &wallpaper.tags.front()) tags += ' ';
        tags += tag;
    }
    return SearchFields{
        .title = normalized(wallpaper.title),
        .category = normalized(wallpaper.category()),
        .slug = normalized(slug),
        .tags = normalized(tags),
    };
}

std::int64_t titleAwards(std::string_view title, std::string_view query) {
    std::int64_t total = 0;
    // An exact title also earns the prefix award below when the query's end is a character
    // boundary, since a title starts with itself.
    if (title == query) total += exactTitleScore;
    // The prefix must end between two characters: "e" is no prefix of "e" followed
    // by an enclosing mark.
    if (title.starts_with(query) && text::isCharacterBoundary(title, query.size())) total += titlePrefixScore;
    return total;
}

std::int64_t tokenAwards(std::size_t matched, std::size_t tokenCount) {
    // With three tokens, two matched give 2 × perTokenScore, and all three give allTokensScore + 3
    // × perTokenScore.
    return (matched == tokenCount ? allTokensScore : 0) + perTokenScore * static_cast<std::int64_t>(matched);
}

std::int64_t categoryAward(std::string_view category, std::string_view query) {
    return category == query ? categoryNameScore : 0;
}

std::int64_t score(std::string_view title, std::string_view category, std::string_view query,
                   std::size_t matched, std::size_t tokenCount) {
    // Title and category awards compare against the whole normalised query, not against single
    // tokens.
    return titleAwards(title, query) + tokenAwards(matched, tokenCount) + categoryAward(category, query);
}

void rank(std::vector<Ranked>& candidates) {
    // A sort without a temporary buffer; the position makes it as stable as stable_sort.
    std::ranges::sort(candidates, [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.downloads != b.downloads) return a.downloads > b.downloads;
        if (a.key != b.key) return a.key < b.key;
        // Positions are distinct, so no two candidates tie and the order is fully determined.
        return a.position < b.position;
    });
}

std::vector<Wallpaper> results(std::string_view query, std::span<const Wallpaper> wallpapers) {
    const std::string q = normalized(query);
    if (q.empty()) return {};
    const std::vector<std::string> queryTokens = tokens(q);

    std::vector<Ranked> candidates;
    for (std::size_t position = 0; position < wallpapers.size(); ++position) {
        const Wallpaper& wallpaper = wallpapers[position];
        const SearchFields fields = SearchFields::of(wallpaper);
        const auto matched = static_cast<std::size_t>(std::ranges::count_if(queryTokens, [&](const std::string& token) {
            return occurs(token, fields.title) || occurs(token, fields.category) || occurs(token, fields.slug) ||
                   occurs(token, fields.tags);
        }));
        // One matching token is enough to keep a wallpaper; the token awards reward matching more
        // of them.
        if (matched == 0) continue;
        candidates.push_back(Ranked{
            .position = position,
            .score = score(fields.title, fields.category, q, matched, queryTokens.size()),
            .downloads = wallpaper.downloads,
            .key = wallpaper.key,
        });
    }
    rank(candidates);

    std::vector<Wallpaper> result;
    result.reserve(candidates.size());
    for (const Ranked& candidate : candidates) result.push_back(wallpapers[candidate.position]);
    return result;
}

}  // namespace vividra::CatalogSearch
