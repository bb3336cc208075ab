/*
 * Implements the playlist record. The constructor normalises the id, the ids and the interval.
 * next picks the following wallpaper, either in order or from a random index given by the caller.
 * fromJson builds through the constructor, so the id is canonicalised, and then overwrites the
 * other fields with their stored values; toJson and the hash cover all five fields.
 */
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "WallpaperCore/Support/Hashing.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// erase_if drops each id whose insert into seen fails, which is every repeat: [a, b, a, c, b]
// becomes [a, b, c].
std::vector<std::string> withoutRepeats(std::vector<std::string> ids) {
    std::unordered_set<std::string> seen;
    std::erase_if(ids, [&seen](const std::string& id) { return !seen.insert(id).second; });
    return ids;
}

}  // namespace

WallpaperPlaylist::WallpaperPlaylist(std::string id_, std::string name_, std::vector<std::string> wallpaperIDs_,
                                     double interval_, bool shuffle_)
    : id(uuid::canonical(id_).value_or(id_)),
      name(std::move(name_)),
      wallpaperIDs(withoutRepeats(std::move(wallpaperIDs_))),
      // A value that cannot be saved (NaN, an infinity) is treated like one below the floor.
      interval(std::isfinite(interval_) && interval_ >= minimumInterval ? interval_ : minimumInterval),
      shuffle(shuffle_) {}

std::optional<std::string> WallpaperPlaylist::next(const std::optional<std::string>& current,
                                                   std::int64_t randomIndex) const {
    const auto& ids = wallpaperIDs;
    if (ids.empty()) return std::nullopt;

    if (!shuffle) {
        if (current) {
            // Only the first occurrence counts, which matters for decoded playlists that may hold
            // repeats; an unknown current falls through to the first id.
            const auto it = std::find(ids.begin(), ids.end(), *current);
            if (it != ids.end()) {
                const auto following = std::next(it);
                return following == ids.end() ? ids.front() : *following;
            }
        }
        return ids.front();
    }

    std::vector<const std::string*> candidates;
    candidates.reserve(ids.size());
    for (const auto& item : ids) {
        // Every copy of current is left out, so the same id is not picked twice running unless
        // every id equals it.
        if (!current || item != *current) candidates.push_back(&item);
    }
    if (candidates.empty()) return ids.front();
    // Truncated remainder, so its sign follows randomIndex; its magnitude picks the id.
    const auto count = static_cast<std::int64_t>(candidates.size());
    // Example: with 5 candidates, randomIndex -7 gives remainder -2 and index 2, and 7 gives 2 as
    // well. The magnitude is always below count, even for the smallest int64.
    const std::int64_t remainder = randomIndex % count;
    return *candidates[static_cast<std::size_t>(std::llabs(remainder))];
}

WallpaperPlaylist WallpaperPlaylist::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    // The id still passes through the constructor, so a lower-case UUID comes out upper case; the
    // empty list and the interval given here are overwritten below.
    std::string id = uuid::requiredFromJson(object, "id");
    std::string name = json::required<std::string>(object, "name");
    WallpaperPlaylist playlist(std::move(id), std::move(name), {}, minimumInterval, false);
    // Stored as read: the constructor's normalising does not apply to decoded values.
    playlist.wallpaperIDs = json::required<std::vector<std::string>>(object, "wallpaperIDs");
    playlist.interval = json::required<double>(object, "interval");
    playlist.shuffle = json::required<bool>(object, "shuffle");
    return playlist;
}

Json WallpaperPlaylist::toJson() const {
    Json object = Json::object();
    object["id"] = uuid::toJson(id);
    object["name"] = name;
    object["wallpaperIDs"] = wallpaperIDs;
    object["interval"] = json::number(interval);
    object["shuffle"] = shuffle;
    return object;
}

}  // namespace vividra

// Feeds the five fields in declaration order, the ids one by one, so it covers everything ==
// compares.
std::size_t std::hash<vividra::WallpaperPlaylist>::operator()(const vividra::WallpaperPlaylist& p) const noexcept {
    using vividra::hashing::combine;
    std::size_t seed = 0;
    combine(seed, p.id);
    combine(seed, p.name);
    vividra::hashing::combineEach(seed, p.wallpaperIDs);
    combine(seed, p.interval);
    combine(seed, p.shuffle);
    return seed;
}
