/*
 * Builds a search index over a catalogue and answers a query with wallpaper ids in ranked order.
 * The constructor splits each wallpaper's search fields into words and gives each distinct word a
 * number and an ascending list of the positions that hold it. It also sorts every suffix of every
 * word, keeps a title-sorted permutation and positions by category, and joins each entry's four
 * fields into one haystack. A search counts the query tokens each entry's words contain, adds
 * awards for titles beginning with the query or categories equal to it, and ranks the candidates
 * through CatalogSearch::rank.
 */
#include "WallpaperCore/Search/CatalogIndex.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "WallpaperCore/Search/CatalogSearch.hpp"

namespace vividra {

namespace {

// The pieces of a normalised text between single spaces.
template <typename Visit>
void forEachWord(std::string_view text, Visit&& visit) {
    // Empty pieces from leading, trailing or doubled spaces are skipped: " a  b" visits "a" and
    // "b".
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Entries in both ascending lists.
std::vector<std::uint32_t> intersection(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // set_intersection needs both inputs ascending, as postings and the lists built from them are.
    std::vector<std::uint32_t> result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    return result;
}

}  // namespace

CatalogIndex::CatalogIndex(std::span<const Wallpaper> wallpapers) {
    if (wallpapers.size() > std::numeric_limits<Position>::max()) throw std::length_error("catalogue too large");
    entries_.reserve(wallpapers.size());
    separators_.reserve(wallpapers.size());
    // Maps each word's text to its number, which indexes both words_ and postings_; it lives only
    // while the index is built.
    std::unordered_map<std::string, std::uint32_t> wordNumbers;
    const auto fileWords = [&](std::string_view field, Position position) {
        forEachWord(field, [&](std::string_view word) {
            const auto [found, added] =
                wordNumbers.try_emplace(std::string(word), static_cast<std::uint32_t>(words_.size()));
            if (added) {
                words_.emplace_back(word);
                postings_.emplace_back();
            }
            std::vector<Position>& posting = postings_[found->second];
            // All four fields of entry i are filed before entry i + 1, so checking the last
            // element is enough to keep each posting ascending with no repeats, even when a word
            // occurs in several fields.
            if (posting.empty() || posting.back() != position) posting.push_back(position);
        });
    };

    for (std::size_t i = 0; i < wallpapers.size(); ++i) {
        const Wallpaper& wallpaper = wallpapers[i];
        CatalogSearch::SearchFields fields = CatalogSearch::SearchFields::of(wallpaper);
        const auto position = static_cast<Position>(i);
        for (const std::string* field : {&fields.title, &fields.category, &fields.slug, &fields.tags}) {
            fileWords(*field, position);
        }
        // The four fields joined with NUL bytes, with separators holding the offset of each NUL:
        // title "red car", category "cars" and slug "x" give 7, 12 and 14. fieldHolds uses these
        // offsets to cut the fields back out.
        std::string haystack;
        haystack.reserve(fields.title.size() + fields.category.size() + fields.slug.size() + fields.tags.size() + 3);
        std::array<std::uint32_t, 3> separators{};
        haystack.append(fields.title);
        separators[0] = static_cast<std::uint32_t>(haystack.size());
        haystack.append(1, '\0').append(fields.category);
        separators[1] = static_cast<std::uint32_t>(haystack.size());
        haystack.append(1, '\0').append(fields.slug);
        separators[2] = static_cast<std::uint32_t>(haystack.size());
        haystack.append(1, '\0').append(fields.tags);
        separators_.push_back(separators);
        ids_.push_back(wallpaper.id());
        downloads_.push_back(wallpaper.downloads);
        keys_.push_back(wallpaper.key);
        // Keyed by the category field's text, so search finds a category equal to the whole query
        // with one lookup; positions arrive ascending.
        byCategory_[fields.category].push_back(position);
        entries_.push_back(Entry{
            .id = wallpaper.id(),
            .title = std::move(fields.title),
            .category = std::move(fields.category),
            .haystack = std::move(haystack),
            .downloads = wallpaper.downloads,
            .key = wallpaper.key,
        });
    }

    byTitle_.resize(entries_.size());
    for (std::size_t position = 0; position < byTitle_.size(); ++position) byTitle_[position] = static_cast<Position>(position);
    // The sort is stable, so equal titles keep catalogue order. Titles beginning with a given text
    // form one run, which search finds with lower_bound.
    std::ranges::stable_sort(byTitle_, [this](Position a, Position b) { return entries_[a].title < entries_[b].title; });

    std::size_t suffixCount = 0;
    for (const std::string& word : words_) suffixCount += word.size();
    suffixes_.reserve(suffixCount);
    // One suffix per character of each word: "car" gives "car", "ar" and "r", so the count equals
    // the total length of all words.
    for (std::uint32_t word = 0; word < words_.size(); ++word) {
        for (std::uint32_t offset = 0; offset < words_[word].size(); ++offset) suffixes_.push_back({word, offset});
    }
    // A word contains a token exactly when one of its suffixes begins with it, and all such
    // suffixes sit together in this order.
    std::ranges::sort(suffixes_, [this](const Suffix& a, const Suffix& b) { return suffixText(a) < suffixText(b); });
}

std::string_view CatalogIndex::suffixText(const Suffix& suffix) const {
    return std::string_view(words_[suffix.word]).substr(suffix.offset);
}

std::vector<std::uint32_t> CatalogIndex::wordsContaining(std::string_view token) const {
    std::vector<std::uint32_t> words;
    auto suffix = std::ranges::lower_bound(suffixes_, token, std::less<>{},
                                           [this](const Suffix& s) { return suffixText(s); });
    // Walks the run of suffixes beginning with token: for the words "car" and "star", the token
    // "ar" finds both.
    for (; suffix != suffixes_.end() && suffixText(*suffix).starts_with(token); ++suffix) words.push_back(suffix->word);
    // A word that holds the token twice comes twice.
    if (words.size() > 1) {
        std::ranges::sort(words);
        words.erase(std::unique(words.begin(), words.end()), words.end());
    }
    return words;
}

std::vector<CatalogIndex::Position> CatalogIndex::entriesWithWordContaining(std::string_view token) const {
    const std::vector<std::uint32_t> matchingWords = wordsContaining(token);
    if (matchingWords.empty()) return {};
    if (matchingWords.size() == 1) return postings_[matchingWords.front()];

    std::size_t total = 0;
    for (const std::uint32_t word : matchingWords) total += postings_[word].size();
    std::vector<Position> result;
    // Chooses by volume: with 10,000 entries, 500 postings (8,000 < 10,000) are merged and sorted,
    // while 700 are marked. Both ways return ascending, distinct positions.
    if (total * 16 < entries_.size()) {
        // Few postings: merge them.
        result.reserve(total);
        for (const std::uint32_t word : matchingWords) result.insert(result.end(), postings_[word].begin(), postings_[word].end());
        std::ranges::sort(result);
        result.erase(std::unique(result.begin(), result.end()), result.end());
    } else {
        // Many: mark them, which costs one byte per entry instead of a sort.
        std::vector<std::uint8_t> marked(entries_.size(), 0);
        for (const std::uint32_t word : matchingWords) {
            for (const Position position : postings_[word]) marked[position] = 1;
        }
        for (std::size_t position = 0; position < marked.size(); ++position) {
            if (marked[position]) result.push_back(static_cast<Position>(position));
        }
    }
    return result;
}

bool CatalogIndex::fieldHolds(Position position, std::string_view token) const {
    const std::string_view haystack = entries_[position].haystack;
    const auto& separators = separators_[position];
    std::size_t start = 0;
    // Each field is tested on its own, without the separating NUL, so a phrase is never matched
    // across two fields.
    for (std::size_t field = 0; field < 4; ++field) {
        const std::size_t end = field < 3 ? separators[field] : haystack.size();
        if (CatalogSearch::occurs(token, haystack.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

std::vector<CatalogIndex::Position> CatalogIndex::entriesContaining(std::string_view token) const {
    if (token.find(' ') == std::string_view::npos) return entriesWithWordContaining(token);
    // A phrase (a query of stop words only): every piece lies within a word of a field
    // that holds the phrase, so the pieces narrow the candidates; the fields decide.
    std::vector<Position> candidates;
    bool first = true;
    forEachWord(token, [&](std::string_view piece) {
        if (!first && candidates.empty()) return;
        std::vector<Position> holding = entriesWithWordContaining(piece);
        candidates = first ? std::move(holding) : intersection(candidates, holding);
        first = false;
    });
    // Holding every piece somewhere does not mean holding the phrase, so each candidate's fields
    // are checked for the whole token; the order stays ascending.
    std::erase_if(candidates, [&](Position position) { return !fieldHolds(position, token); });
    return candidates;
}

namespace {

// What one thread's searches count with: tables by entry position, kept between
// searches (reset after each) so that a search touches only the entries it matches.
struct SearchScratch {
    std::vector<std::uint32_t> matched;    // tokens an entry holds in the current search
    std::vector<std::uint64_t> lastToken;  // the token (by serial) that last counted it
    // Grows by one for each token across all searches of the thread. An entry whose lastToken
    // equals it has already been counted for this token, so lastToken never needs clearing.
    std::uint64_t serial = 0;
    std::vector<std::uint32_t> touched;    // entries with a count, in the order found
    std::vector<CatalogSearch::Ranked> candidates;
};

// One scratch per thread, shared by every index searched on that thread and grown to fit the
// largest one.
thread_local SearchScratch scratch;

}  // namespace

std::vector<std::string> CatalogIndex::search(std::string_view query) const {
    const std::string q = CatalogSearch::normalized(query);
    if (q.empty()) return {};
    const std::vector<std::string> tokens = CatalogSearch::tokens(q);

    SearchScratch& s = scratch;
    // The tables only grow, and new slots start at zero. Old lastToken values are always below the
    // next serial.
    if (s.matched.size() < entries_.size()) {
        s.matched.resize(entries_.size(), 0);
        s.lastToken.resize(entries_.size(), 0);
    }
    // On every exit, an exception included, this clears only the counts this search set, so the
    // next search starts from zeros without a pass over all entries.
    struct Reset {
        SearchScratch& s;
        ~Reset() {
            for (const std::uint32_t position : s.touched) s.matched[position] = 0;
            s.touched.clear();
            s.candidates.clear();
        }
    } reset{s};

    // Each token counts once for every entry that holds it (a repeated token counts
    // each time it is given).
    for (const std::string& token : tokens) {
        const std::uint64_t serial = ++s.serial;
        // An entry reached through several matching words of the same token counts once, and its
        // first count puts it on touched.
        const auto count = [&](Position position) {
            if (s.lastToken[position] == serial) return;
            s.lastToken[position] = serial;
            if (s.matched[position]++ == 0) s.touched.push_back(position);
        };
        if (token.find(' ') == std::string::npos) {
            forEachEntryWithWordContaining(token, count);
        } else {
            for (const Position position : entriesContaining(token)) count(position);
        }
    }

    // The awards that depend on the whole query, for the few entries that earn one:
    // titles that begin with it (or equal it), categories that equal it.
    std::vector<std::pair<Position, std::int64_t>> awards;
    // Uses the run found by lower_bound in byTitle_: for q "sun", the titles "sun" and "sunset"
    // earn awards, but "summer" does not.
    for (auto title = std::ranges::lower_bound(byTitle_, std::string_view(q), std::less<>{},
                                               [this](Position p) { return std::string_view(entries_[p].title); });
         title != byTitle_.end() && entries_[*title].title.starts_with(q); ++title) {
        awards.emplace_back(*title, CatalogSearch::titleAwards(entries_[*title].title, q));
    }
    if (const auto category = byCategory_.find(q); category != byCategory_.end()) {
        for (const Position position : category->second) {
            awards.emplace_back(position, CatalogSearch::categoryAward(entries_[position].category, q));
        }
    }
    // Sorted by position and then by award value, so all awards of one entry, title and category
    // alike, sit together for the lookup below.
    std::ranges::sort(awards);

    // The order found does not matter: the ranking's last key is the position.
    s.candidates.reserve(s.touched.size());
    for (const Position position : s.touched) {
        std::int64_t score = CatalogSearch::tokenAwards(s.matched[position], tokens.size());
        if (!awards.empty()) {
            // (position, smallest int64) sorts before every award of that position, so lower_bound
            // lands on its first one. Only touched entries are scored, so an award for an entry
            // that no token matched is dropped.
            for (auto award = std::ranges::lower_bound(awards, std::pair(position, std::numeric_limits<std::int64_t>::min()));
                 award != awards.end() && award->first == position; ++award) {
                score += award->second;
            }
        }
        s.candidates.push_back(CatalogSearch::Ranked{
            .position = position,
            .score = score,
            .downloads = downloads_[position],
            .key = keys_[position],
        });
    }
    CatalogSearch::rank(s.candidates);

    std::vector<std::string> ids;
    ids.reserve(s.candidates.size());
    for (const CatalogSearch::Ranked& candidate : s.candidates) ids.push_back(ids_[candidate.position]);
    return ids;
}

}  // namespace vividra
