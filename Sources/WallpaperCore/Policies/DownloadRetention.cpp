/*
 * Decides which downloaded files stay and which to delete when their combined size is over a
 * limit. Every public function starts from `retained`, which adds the favourites to `inUse`.
 * `reclaimable` works on ids. `protectedBytes` and `evictions` work on records, and a record stays
 * if any one of its ids is retained. `evictions` orders the remaining records by how long ago one
 * of their ids last appeared in `state.history`, then by download time, then by normalised file
 * name. It takes them in that order until the total fits. Byte sums saturate instead of wrapping,
 * and no state is kept between calls.
 */
#include "WallpaperCore/Policies/DownloadRetention.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "WallpaperCore/Support/Hashing.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra::DownloadRetention {

namespace {

// A record with no identifiers matches nothing, so it is never protected.
bool servesAny(const DownloadRecord& record, const std::set<std::string>& ids) {
    return std::any_of(record.identifiers.begin(), record.identifiers.end(),
                       [&](const std::string& id) { return ids.contains(id); });
}

// Adds without wrapping: a sum past the signed range stays at its largest value.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Subtracting a negative number can only overflow upward, so `b < 0` selects the largest value.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

}  // namespace

std::set<std::string> inUse(const PersistentState& state, const std::optional<std::string>& viewing) {
    std::set<std::string> ids;
    for (const auto& [display, id] : state.assignments) ids.insert(id);
    for (const auto& playlist : state.playlists) ids.insert(playlist.wallpaperIDs.begin(), playlist.wallpaperIDs.end());
    for (const auto* slot : {&state.settings.dayID, &state.settings.nightID, &state.settings.lightID,
                             &state.settings.darkID}) {
        // An empty schedule slot adds nothing to the set.
        if (*slot) ids.insert(**slot);
    }
    // The wallpaper being viewed stays even when nothing else refers to it.
    if (viewing) ids.insert(*viewing);
    return ids;
}

std::set<std::string> retained(const PersistentState& state, const std::optional<std::string>& viewing) {
    std::set<std::string> ids = inUse(state, viewing);
    ids.insert(state.favorites.begin(), state.favorites.end());
    return ids;
}

std::set<std::string> reclaimable(const std::set<std::string>& downloaded, const PersistentState& state,
                                  const std::optional<std::string>& viewing) {
    const std::set<std::string> keep = retained(state, viewing);
    std::set<std::string> result;
    // Both ranges come from std::set, so they are already sorted by the same order that
    // set_difference needs. For example, downloaded {a, b, c} with keep {b} gives {a, c}.
    std::set_difference(downloaded.begin(), downloaded.end(), keep.begin(), keep.end(),
                        std::inserter(result, result.end()));
    return result;
}

std::int64_t protectedBytes(const std::vector<DownloadRecord>& downloads, const PersistentState& state,
                            const std::optional<std::string>& viewing) {
    const std::set<std::string> keep = retained(state, viewing);
    std::int64_t total = 0;
    for (const auto& record : downloads) {
        if (servesAny(record, keep)) total = saturatingAdd(total, record.bytes);
    }
    return total;
}

std::vector<DownloadRecord> evictions(const std::vector<DownloadRecord>& downloads, std::int64_t limitBytes,
                                      const PersistentState& state, const std::optional<std::string>& viewing) {
    // `unlimited` is 0, so a limit of zero or less never evicts anything.
    if (limitBytes <= unlimited || downloads.empty()) return {};

    std::int64_t total = 0;
    for (const auto& record : downloads) total = saturatingAdd(total, record.bytes);
    // The total includes protected records, although only unprotected ones can be taken. If the
    // protected bytes alone are over the limit, every candidate is taken and the total still ends
    // above the limit.
    if (total <= limitBytes) return {};

    const std::set<std::string> keep = retained(state, viewing);

    // Rank of each id in the history, most recent 0; a repeat keeps its first rank.
    std::map<std::string, std::int64_t> rank;
    for (std::size_t position = 0; position < state.history.size(); ++position) {
        rank.emplace(state.history[position], static_cast<std::int64_t>(position));
    }

    struct Candidate {
        const DownloadRecord* record;
        std::int64_t coldness;
        std::string sortName;  // NFC file name
    };
    std::vector<Candidate> candidates;
    for (const auto& record : downloads) {
        if (servesAny(record, keep)) continue;
        // Starting at the largest value makes a record with no id in the history the coldest.
        // Otherwise its most recently used id decides: ids at ranks 4 and 9 give coldness 4.
        std::int64_t coldness = std::numeric_limits<std::int64_t>::max();
        for (const auto& id : record.identifiers) {
            if (const auto it = rank.find(id); it != rank.end()) coldness = std::min(coldness, it->second);
        }
        // `record` points into `downloads` and is valid only during this call; `taken` receives
        // copies.
        candidates.push_back({&record, coldness, text::nfc(record.filename)});
    }

    // Never used first, then the longest unused; then the oldest download; then the
    // file name. UTF-8 byte order of the normalised names is code point order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // A higher rank is older, so the order runs from never used (the largest value) to 9 to 4.
        if (a.coldness != b.coldness) return a.coldness > b.coldness;
        if (a.record->downloadedAt != b.record->downloadedAt) return a.record->downloadedAt < b.record->downloadedAt;
        return a.sortName < b.sortName;
    });

    std::vector<DownloadRecord> taken;
    for (const auto& candidate : candidates) {
        // The check comes before each take. With limit 10, a total of 14 and candidates of 3 and 5
        // bytes, taking 3 leaves 11 and taking 5 leaves 6, which stops the loop.
        if (total <= limitBytes) break;
        taken.push_back(*candidate.record);
        total = saturatingSubtract(total, candidate.record->bytes);
    }
    return taken;
}

// The table comes back unchanged for zero, a negative value, or a value it already lists.
// Otherwise 3'000'000'000 gives 1, 2, 3, 5, 10, 25 and 50 GB followed by `unlimited`.
std::vector<std::int64_t> limitChoicesIncluding(std::int64_t current) {
    std::vector<std::int64_t> choices(std::begin(limitChoices), std::end(limitChoices));
    if (current <= unlimited || std::find(choices.begin(), choices.end(), current) != choices.end()) return choices;
    choices.pop_back();  // `unlimited` goes back at the end
    // upper_bound searches only the ascending finite part, so the new value keeps the order.
    choices.insert(std::upper_bound(choices.begin(), choices.end(), current), current);
    choices.push_back(unlimited);
    return choices;
}

}  // namespace vividra::DownloadRetention

std::size_t std::hash<vividra::DownloadRetention::DownloadRecord>::operator()(
    const vividra::DownloadRetention::DownloadRecord& record) const noexcept {
    // Combines every field that operator== compares, so equal records hash equally.
    std::size_t seed = 0;
    vividra::hashing::combineEach(seed, record.identifiers);
    vividra::hashing::combine(seed, record.filename);
    vividra::hashing::combine(seed, record.bytes);
    vividra::hashing::combine(seed, record.downloadedAt);
    return seed;
}
