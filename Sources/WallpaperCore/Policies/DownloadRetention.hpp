#pragma once
// Which downloaded originals may be deleted: the ones in use and the favourites
// stay; over the storage limit the coldest of the rest go first. Pure functions:
// nothing here touches a file.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "WallpaperCore/Records/PersistentState.hpp"

namespace vividra::DownloadRetention {

inline constexpr std::int64_t unlimited = 0;
// The limit of fresh settings.
inline constexpr std::int64_t defaultLimitBytes = AppSettings{}.downloadLimitBytes;
// The limits offered, finite ones ascending, `unlimited` last.
inline constexpr std::int64_t limitChoices[] = {1'000'000'000,  2'000'000'000,  5'000'000'000, 10'000'000'000,
                                                25'000'000'000, 50'000'000'000, unlimited};

// One downloaded original file.
struct DownloadRecord {
    std::set<std::string> identifiers;  // the wallpaper ids the file serves; may be empty
    std::string filename;               // name in the downloads folder
    std::int64_t bytes = 0;
    double downloadedAt = 0;  // seconds since 1970

    bool operator==(const DownloadRecord&) const = default;
};

// Ids assigned to a display, in any playlist, in a schedule slot, or being viewed.
std::set<std::string> inUse(const PersistentState& state, const std::optional<std::string>& viewing);

// `inUse` together with the favourites: downloads serving any of these stay.
std::set<std::string> retained(const PersistentState& state, const std::optional<std::string>& viewing);

// The downloaded ids that are not retained.
std::set<std::string> reclaimable(const std::set<std::string>& downloaded, const PersistentState& state,
                                  const std::optional<std::string>& viewing);

// Total size of the downloads that serve at least one retained id.
std::int64_t protectedBytes(const std::vector<DownloadRecord>& downloads, const PersistentState& state,
                            const std::optional<std::string>& viewing);

// The unprotected downloads to delete, first to delete first, until the total is
// at or below the limit (never used first, then the longest unused). A limit of 0
// or below means no limit.
std::vector<DownloadRecord> evictions(const std::vector<DownloadRecord>& downloads, std::int64_t limitBytes,
                                      const PersistentState& state, const std::optional<std::string>& viewing);

// The limits to offer, with a current limit that is not one of them inserted in order.
std::vector<std::int64_t> limitChoicesIncluding(std::int64_t current);

}  // namespace vividra::DownloadRetention

template <>
struct std::hash<vividra::DownloadRetention::DownloadRecord> {
    std::size_t operator()(const vividra::DownloadRetention::DownloadRecord& record) const noexcept;
};
