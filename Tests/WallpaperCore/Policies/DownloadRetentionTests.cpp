/*
 * Checks the download retention policy, which works from a PersistentState and a list of
 * DownloadRecord values. The state supplies the protected wallpaper IDs: inUse and retained
 * collect them, and reclaimable and protectedBytes test IDs or records against them. evictions
 * picks unprotected records to delete, coldest first, until the remaining bytes fit a limit.
 * limitChoicesIncluding builds an ascending list of limits with zero at the end.
 */
#include <gtest/gtest.h>

#include "WallpaperCore/Policies/DownloadRetention.hpp"

using namespace vividra;
using DownloadRetention::DownloadRecord;

namespace {

// A decimal gigabyte, so 5 * GB - 1 is one byte under a 5 GB total of records.
constexpr std::int64_t GB = 1'000'000'000;

// Builds a record from its wallpaper IDs, file name, size in bytes and download time. The time
// defaults to 0, so records made without it tie on time and fall back to name order.
DownloadRecord record(std::set<std::string> ids, std::string name, std::int64_t bytes, double at = 0) {
    return DownloadRecord{std::move(ids), std::move(name), bytes, at};
}

// Reduces an eviction result to its file names so that the order can be compared directly.
std::vector<std::string> names(const std::vector<DownloadRecord>& records) {
    std::vector<std::string> result;
    for (const auto& r : records) result.push_back(r.filename);
    return result;
}

// Gives every source of protection its own ID, so each expected set shows which sources count.
// History holds only recent, and favorites hold only favourite.
PersistentState stateUsingEverySource() {
    PersistentState state;
    state.assignments = {{"display-1", "assigned"}};
    state.playlists.push_back(WallpaperPlaylist("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "Mix", {"listed"}, 30, false));
    state.settings.dayID = "day";
    state.settings.nightID = "night";
    state.settings.lightID = "light";
    state.settings.darkID = "dark";
    state.favorites = {"favourite"};
    state.history = {"recent"};
    return state;
}

TEST(DownloadRetention, InUseRetainedAndReclaimable) {
    const PersistentState state = stateUsingEverySource();
    // inUse takes the assignments, playlist entries, the four schedule slots and the viewed ID,
    // but leaves out favorites and history. retained adds favorites and still leaves out history.
    EXPECT_EQ(DownloadRetention::inUse(state, "viewed"),
              (std::set<std::string>{"assigned", "listed", "day", "night", "light", "dark", "viewed"}));
    EXPECT_EQ(DownloadRetention::retained(state, std::nullopt),
              (std::set<std::string>{"assigned", "listed", "day", "night", "light", "dark", "favourite"}));
    EXPECT_EQ(DownloadRetention::reclaimable({"favourite", "assigned"}, state, std::nullopt), std::set<std::string>{});
    EXPECT_EQ(DownloadRetention::reclaimable({"recent", "other"}, state, std::nullopt),
              (std::set<std::string>{"recent", "other"}));
    // The viewed ID passed in is protected as well, so only recent stays reclaimable.
    EXPECT_EQ(DownloadRetention::reclaimable({"recent", "viewed"}, state, "viewed"), std::set<std::string>{"recent"});
}

TEST(DownloadRetention, ProtectedBytesCountEachProtectedFileOnce) {
    const PersistentState state = stateUsingEverySource();
    const std::vector<DownloadRecord> downloads{
        record({"favourite", "unused"}, "a.mp4", 5), record({"day", "night"}, "b.mp4", 7),
        record({"recent"}, "c.mp4", 11), record({}, "d.mp4", 13)};
    // a counts through favourite (5). b counts once through day and night (7), not twice. c is
    // only in history and d has no IDs, so the total is 5 + 7 = 12.
    EXPECT_EQ(DownloadRetention::protectedBytes(downloads, state, std::nullopt), 12);
    EXPECT_EQ(DownloadRetention::protectedBytes({}, state, std::nullopt), 0);
}

TEST(DownloadRetention, NothingIsEvictedWithoutLimitOrWithinIt) {
    const PersistentState state;
    const std::vector<DownloadRecord> downloads{record({"1"}, "a", 3 * GB), record({"2"}, "b", 2 * GB)};
    // A limit of zero or below evicts nothing, whatever the total.
    EXPECT_TRUE(DownloadRetention::evictions(downloads, 0, state, std::nullopt).empty());
    EXPECT_TRUE(DownloadRetention::evictions(downloads, -1, state, std::nullopt).empty());
    EXPECT_TRUE(DownloadRetention::evictions(downloads, 5 * GB, state, std::nullopt).empty());
    EXPECT_TRUE(DownloadRetention::evictions({}, 1, state, std::nullopt).empty());
    // The total is 5 GB against a limit one byte lower. Both records are unused and at time 0, so
    // name order picks a, and the remaining 2 GB fits.
    EXPECT_EQ(names(DownloadRetention::evictions(downloads, 5 * GB - 1, state, std::nullopt)),
              (std::vector<std::string>{"a"}));
}

TEST(DownloadRetention, EvictsTheColdestUnprotectedDownloadsUntilWithinTheLimit) {
    const PersistentState none;
    // 3, 2 and 1 GB, never used, downloaded in that order, against 4 GB: only the first goes.
    const std::vector<DownloadRecord> sized{record({"1"}, "three", 3 * GB, 1), record({"2"}, "two", 2 * GB, 2),
                                            record({"3"}, "one", 1 * GB, 3)};
    EXPECT_EQ(names(DownloadRetention::evictions(sized, 4 * GB, none, std::nullopt)),
              (std::vector<std::string>{"three"}));

    // History b, a, b: b ranks 0, a ranks 1; never used goes first, then a, then b.
    PersistentState used;
    used.history = {"b", "a", "b"};
    const std::vector<DownloadRecord> ranked{record({"b"}, "b.mp4", 10, 1), record({"a"}, "a.mp4", 10, 2),
                                             record({"z"}, "z.mp4", 10, 3), record({}, "empty.mp4", 10, 4)};
    // A 1-byte limit against 40 bytes in total evicts all four, so the whole ranking shows. z and
    // empty.mp4 are both unused, and z was downloaded earlier.
    EXPECT_EQ(names(DownloadRetention::evictions(ranked, 1, used, std::nullopt)),
              (std::vector<std::string>{"z.mp4", "empty.mp4", "a.mp4", "b.mp4"}));

    // Equal coldness: earlier download first; equal times: file name order (NFC).
    const std::vector<DownloadRecord> ties{record({"1"}, "b", 10, 5), record({"2"}, "\xC3\xA9", 10, 5),
                                           record({"3"}, "a", 10, 5), record({"4"}, "e\xCC\x81x", 10, 5),
                                           record({"5"}, "late", 10, 9), record({"6"}, "early", 10, 1)};
    // Under plain byte order the decomposed name would come before the precomposed one, since its
    // first byte 0x65 is below 0xC3. It comes after only because names are compared normalized.
    EXPECT_EQ(names(DownloadRetention::evictions(ties, 1, none, std::nullopt)),
              (std::vector<std::string>{"early", "a", "b", "\xC3\xA9", "e\xCC\x81x", "late"}));
}

TEST(DownloadRetention, ProtectedDownloadsAreNeverEvicted) {
    PersistentState state = stateUsingEverySource();
    std::vector<DownloadRecord> downloads;
    // Each record pairs a protected ID with an unprotected one, and one protected ID is enough to
    // keep it.
    for (const char* id : {"assigned", "listed", "day", "night", "light", "dark", "viewed", "favourite"}) {
        downloads.push_back(record({id, "unused"}, id, GB));
    }
    downloads.push_back(record({"recent"}, "only-in-history", GB));
    downloads.push_back(record({"stranger"}, "stranger", GB));
    // Protected downloads alone exceed the limit: every candidate goes and nothing else.
    EXPECT_EQ(names(DownloadRetention::evictions(downloads, 5 * GB, state, "viewed")),
              (std::vector<std::string>{"stranger", "only-in-history"}));
}

TEST(DownloadRetention, LimitChoices) {
    const std::vector<std::int64_t> standard{GB, 2 * GB, 5 * GB, 10 * GB, 25 * GB, 50 * GB, 0};
    // The standard list comes back unchanged for a value already in it, for zero and for
    // negatives. Any other value is inserted in ascending order ahead of the trailing zero, so 60
    // GB lands at index 6.
    EXPECT_EQ(DownloadRetention::limitChoicesIncluding(5 * GB), standard);
    EXPECT_EQ(DownloadRetention::limitChoicesIncluding(0), standard);
    EXPECT_EQ(DownloadRetention::limitChoicesIncluding(-7), standard);
    EXPECT_EQ(DownloadRetention::limitChoicesIncluding(3 * GB),
              (std::vector<std::int64_t>{GB, 2 * GB, 3 * GB, 5 * GB, 10 * GB, 25 * GB, 50 * GB, 0}));
    EXPECT_EQ(DownloadRetention::limitChoicesIncluding(60 * GB).at(6), 60 * GB);
    EXPECT_EQ(DownloadRetention::limitChoicesIncluding(60 * GB).back(), 0);
    // defaultLimitBytes must equal the downloadLimitBytes of a fresh AppSettings.
    EXPECT_EQ(DownloadRetention::defaultLimitBytes, AppSettings{}.downloadLimitBytes);
}

}  // namespace
