#pragma once
// The prebuilt form of the catalogue search: every wallpaper's searchable fields
// normalised once, and every word of them filed under each of its suffixes, so that
// a search only normalises the query and looks its tokens up: its cost follows the
// wallpapers that match, not the size of the catalogue. Ranks exactly as
// CatalogSearch::results and answers with wallpaper ids.
// Immutable after construction; any number of threads may search one index.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class CatalogIndex {
public:
    struct Entry {
        std::string id;        // the wallpaper's id
        std::string title;     // normalised title
        std::string category;  // normalised category name
        // Normalised title, category name, slug and tags, separated by U+0000 so
        // that no token of ordinary text matches across two fields.
        std::string haystack;
        std::int64_t downloads = 0;
        std::int64_t key = 0;

        bool operator==(const Entry&) const = default;
    };

    CatalogIndex() = default;
    // One entry per wallpaper, in input order; duplicates are kept.
    explicit CatalogIndex(std::span<const Wallpaper> wallpapers);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t count() const { return entries_.size(); }

    // The ids of the matching wallpapers, best first; empty for an empty query.
    std::vector<std::string> search(std::string_view query) const;

private:
    using Position = std::uint32_t;  // of an entry
    // A suffix of a word: the word's number and the byte where the suffix starts.
    struct Suffix {
        std::uint32_t word = 0;
        std::uint32_t offset = 0;
    };

    std::string_view suffixText(const Suffix& suffix) const;
    // The numbers of the words that hold `token`, each once.
    std::vector<std::uint32_t> wordsContaining(std::string_view token) const;
    // Visits every entry with a word that holds `token` (an entry with several such
    // words more than once).
    template <typename Visit>
    void forEachEntryWithWordContaining(std::string_view token, Visit&& visit) const {
        for (const std::uint32_t word : wordsContaining(token)) {
            for (const Position position : postings_[word]) visit(position);
        }
    }
    // The entries one of whose fields holds `token`, ascending.
    std::vector<Position> entriesContaining(std::string_view token) const;
    // The same for a token without a space: it lies within one word of a field.
    std::vector<Position> entriesWithWordContaining(std::string_view token) const;
    // Whether `token` lies within one of the four fields of an entry.
    bool fieldHolds(Position position, std::string_view token) const;

    std::vector<Entry> entries_;
    // What ranking reads of every match, kept compact: ids, downloads and keys by position.
    std::vector<std::string> ids_;
    std::vector<std::int64_t> downloads_;
    std::vector<std::int64_t> keys_;
    // Positions ordered by normalised title (the title awards: one binary search for
    // the titles that begin with the query), and by normalised category name.
    std::vector<Position> byTitle_;
    std::unordered_map<std::string, std::vector<Position>> byCategory_;
    // Where the three separators of each entry's haystack stand (a field may hold U+0000).
    std::vector<std::array<std::uint32_t, 3>> separators_;
    // The distinct words of all fields (the pieces between spaces) and, for each, the
    // entries that hold it, ascending.
    std::vector<std::string> words_;
    std::vector<std::vector<Position>> postings_;
    // Every suffix of every word (one per byte), in byte order, so that the words that
    // contain a token are the ones with a suffix that begins with it: one binary search.
    std::vector<Suffix> suffixes_;
};

}  // namespace vividra
