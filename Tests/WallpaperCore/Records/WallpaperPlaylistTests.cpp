/*
 * Checks WallpaperPlaylist: how the constructor cleans up its inputs, how next picks the following
 * wallpaper in order or shuffled, strict decoding that stores values as given, encoding and its
 * failures, and equality and hashing. AutomationMode's raw texts close the file. withIds builds
 * playlists that keep repeated ids, and the NextCase table drives next through a parameterised
 * suite.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

using namespace vividra;

namespace {

constexpr const char* kId = "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C";
using Ids = std::vector<std::string>;

// A playlist holding exactly `ids` (duplicates too), as decoding or assignment leaves it.
WallpaperPlaylist withIds(Ids ids, bool shuffle) {
    // Built with no ids, and the list is assigned afterwards, so the constructor's removal of
    // repeats never sees them. The name and the interval have no bearing on next.
    WallpaperPlaylist playlist(kId, "Mix", {}, 60, shuffle);
    playlist.wallpaperIDs = std::move(ids);
    return playlist;
}

TEST(WallpaperPlaylist, ConstructorDropsRepeatedIdsAndRaisesTheInterval) {
    // Repeats are dropped keeping first occurrences in order, so A, B, A, C, B becomes A, B, C.
    // The name keeps its spaces, and an interval of 3 is raised to the floor of 10.
    const WallpaperPlaylist playlist(kId, "  Evening ", {"A", "B", "A", "C", "B"}, 3, true);
    EXPECT_EQ(playlist.wallpaperIDs, (Ids{"A", "B", "C"}));
    EXPECT_EQ(playlist.interval, 10.0);
    EXPECT_EQ(playlist.name, "  Evening ");
    EXPECT_TRUE(playlist.shuffle);

    const struct {
        double given;
        double stored;
    } intervals[] = {
        {3, 10}, {3600, 3600}, {10, 10}, {9.999, 10}, {-5, 10}, {std::nan(""), 10},
        {-std::numeric_limits<double>::infinity(), 10}, {10.5, 10.5},
        // A value that could never be saved is treated like one below the floor.
        {std::numeric_limits<double>::infinity(), 10},
    };
    // Anything below 10, NaN and both infinities store 10. Values of 10 and above are stored as
    // given.
    for (const auto& c : intervals) {
        EXPECT_EQ(WallpaperPlaylist(kId, "x", {}, c.given, false).interval, c.stored) << c.given;
    }
    // A lower-case UUID text is kept in its upper-case form.
    EXPECT_EQ(WallpaperPlaylist("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c", "x", {}, 10, false).id, kId);
}

// ids and shuffle build the playlist through withIds, and current and randomIndex go to next. An
// expected nullopt means no pick.
struct NextCase {
    Ids ids;
    bool shuffle;
    std::optional<std::string> current;
    std::int64_t randomIndex;
    std::optional<std::string> expected;
};

class PlaylistNext : public ::testing::TestWithParam<NextCase> {};

TEST_P(PlaylistNext, PicksTheFollowingWallpaper) {
    const auto& c = GetParam();
    EXPECT_EQ(withIds(c.ids, c.shuffle).next(c.current, c.randomIndex), c.expected);
}

// These extremes of the random index must still pick a candidate.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// In order, next takes the element after the first occurrence of current and wraps from the last
// to the first. An absent or unknown current gives the first. Shuffled, every copy of current is
// removed, and the expected picks match the index's magnitude modulo the candidate count. With A
// and C, 5 % 2 = 1 gives C, −1 gives C, odd kMax gives C and even kMin gives A. With A, B and C,
// −4 gives 4 % 3 = 1, which is B.
INSTANTIATE_TEST_SUITE_P(
    WallpaperPlaylist, PlaylistNext,
    ::testing::Values(
        // Empty: nothing, whatever the arguments.
        NextCase{{}, false, std::nullopt, 0, std::nullopt}, NextCase{{}, false, "A", 3, std::nullopt},
        NextCase{{}, true, std::nullopt, 0, std::nullopt}, NextCase{{}, true, "A", -7, std::nullopt},
        // In order.
        NextCase{{"A", "B", "C"}, false, "A", 0, "B"}, NextCase{{"A", "B", "C"}, false, "C", 0, "A"},
        NextCase{{"A", "B", "C"}, false, "Z", 0, "A"}, NextCase{{"A", "B", "C"}, false, std::nullopt, 0, "A"},
        NextCase{{"A", "B", "C"}, false, "B", 99, "C"},  // the random index plays no part in order
        // In order with a repeated id: the first occurrence counts.
        NextCase{{"A", "B", "A", "C"}, false, "A", 0, "B"}, NextCase{{"A", "B", "A", "C"}, false, "B", 0, "A"},
        NextCase{{"A", "B", "A", "C"}, false, "C", 0, "A"}, NextCase{{"A", "B", "A", "C"}, false, "Z", 0, "A"},
        // One element, both modes.
        NextCase{{"A"}, false, "A", 0, "A"}, NextCase{{"A"}, true, "A", 5, "A"},
        NextCase{{"A"}, true, std::nullopt, 5, "A"},
        // Shuffled A, B, C with current B: candidates A, C.
        NextCase{{"A", "B", "C"}, true, "B", 0, "A"}, NextCase{{"A", "B", "C"}, true, "B", 1, "C"},
        NextCase{{"A", "B", "C"}, true, "B", 2, "A"}, NextCase{{"A", "B", "C"}, true, "B", 5, "C"},
        NextCase{{"A", "B", "C"}, true, "B", -1, "C"}, NextCase{{"A", "B", "C"}, true, "B", kMax, "C"},
        NextCase{{"A", "B", "C"}, true, "B", kMin, "A"},
        // Shuffled without a current id, or with one not in the list: every id is a candidate.
        NextCase{{"A", "B", "C"}, true, std::nullopt, 2, "C"}, NextCase{{"A", "B", "C"}, true, "Z", -4, "B"},
        // Shuffled with repeats: every copy of the current id leaves, copies of others stay.
        NextCase{{"A", "A"}, true, "A", 1, "A"}, NextCase{{"A", "B", "A", "C"}, true, "A", 1, "C"},
        NextCase{{"A", "B", "A", "C"}, true, "B", 1, "A"}, NextCase{{"A", "B", "A", "C"}, true, "B", 2, "C"}));

TEST(WallpaperPlaylist, ShuffleNeverRepeatsTheCurrentWallpaper) {
    const WallpaperPlaylist playlist(kId, "x", {"A", "B", "C", "D"}, 10, true);
    // Across indices −20 to 20, a shuffled pick never returns the current id.
    for (std::int64_t index = -20; index <= 20; ++index) {
        EXPECT_NE(playlist.next("C", index), "C") << index;
    }
}

TEST(WallpaperPlaylist, DecodingStoresValuesUnchanged) {
    const auto playlist = WallpaperPlaylist::fromJson(json::parse(R"({
        "id": "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c", "name": "Loop",
        "wallpaperIDs": ["A", "B", "A"], "interval": 2, "shuffle": false, "unknown": [1]})"));
    // The id is stored in upper-case form. Apart from that, decoding keeps the repeated A and the
    // interval of 2, both of which the constructor would change, and ignores the unknown key.
    EXPECT_EQ(playlist.id, kId);
    EXPECT_EQ(playlist.name, "Loop");
    EXPECT_EQ(playlist.wallpaperIDs, (Ids{"A", "B", "A"}));
    EXPECT_EQ(playlist.interval, 2.0);
    EXPECT_FALSE(playlist.shuffle);
}

TEST(WallpaperPlaylist, DecodingRequiresEveryKeyWithItsType) {
    const Json valid = json::parse(
        R"({"id": "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "name": "x", "wallpaperIDs": [], "interval": 10, "shuffle": true})");
    ASSERT_NO_THROW(WallpaperPlaylist::fromJson(valid));
    // Each of the five keys is required: removing it and setting it to null both fail.
    for (const char* key : {"id", "name", "wallpaperIDs", "interval", "shuffle"}) {
        Json missing = valid;
        missing.erase(key);
        EXPECT_THROW(WallpaperPlaylist::fromJson(missing), DecodeError) << "missing " << key;
        Json null = valid;
        null[key] = nullptr;
        EXPECT_THROW(WallpaperPlaylist::fromJson(null), DecodeError) << "null " << key;
    }
    // A wrong type for each key, plus two id texts that are not hyphenated UUID text.
    const std::pair<const char*, Json> wrong[] = {
        {"id", "not-a-uuid"},       {"id", "1B4E28BA2FA14D3BA3F5EF19B5A7633C"}, {"name", 5},
        {"wallpaperIDs", "A"},      {"wallpaperIDs", Json::array({"A", 1})},  {"interval", "10"},
        {"shuffle", 1},
    };
    for (const auto& [key, value] : wrong) {
        Json changed = valid;
        changed[key] = value;
        EXPECT_THROW(WallpaperPlaylist::fromJson(changed), DecodeError) << key << " = " << value.dump();
    }
    // A non-object top level fails too.
    EXPECT_THROW(WallpaperPlaylist::fromJson(Json::array()), DecodeError);
}

TEST(WallpaperPlaylist, EncodingWritesFiveKeysAndRoundTrips) {
    WallpaperPlaylist playlist(kId, "Café", {"3", "1", "2"}, 45.5, true);
    playlist.wallpaperIDs.push_back("3");  // an assigned duplicate survives the round trip
    const Json encoded = playlist.toJson();
    // Exactly five keys are written.
    EXPECT_EQ(encoded.size(), 5u);
    EXPECT_EQ(encoded["id"], kId);
    EXPECT_EQ(WallpaperPlaylist::fromJson(json::parse(json::writePretty(encoded))), playlist);

    WallpaperPlaylist infinite = playlist;
    // A non-finite interval and an id that is not UUID text cannot be encoded.
    infinite.interval = std::numeric_limits<double>::infinity();
    EXPECT_THROW(infinite.toJson(), EncodeError);
    WallpaperPlaylist badId = playlist;
    badId.id = "playlist-1";
    EXPECT_THROW(badId.toJson(), EncodeError);
}

TEST(WallpaperPlaylist, EqualityAndHashCoverAllFields) {
    const WallpaperPlaylist base(kId, "x", {"A", "B"}, 10, false);
    // Five copies, each changed in one field, so every field must take part in equality. A
    // reordered id list also counts as different.
    std::vector<WallpaperPlaylist> variants(5, base);
    variants[0].id = "00000000-0000-4000-8000-000000000000";
    variants[1].name = "y";
    variants[2].wallpaperIDs = {"B", "A"};
    variants[3].interval = 11;
    variants[4].shuffle = true;
    const std::hash<WallpaperPlaylist> hash;
    for (const auto& variant : variants) EXPECT_NE(variant, base);
    const WallpaperPlaylist same = base;
    EXPECT_EQ(same, base);
    EXPECT_EQ(hash(same), hash(base));
    WallpaperPlaylist zero = base;
    zero.interval = 0.0;
    WallpaperPlaylist negativeZero = base;
    negativeZero.interval = -0.0;
    // 0.0 and −0.0 compare equal, so their hashes must match too for the hash to stay consistent
    // with equality.
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(hash(zero), hash(negativeZero));
    std::unordered_set<WallpaperPlaylist> set(variants.begin(), variants.end());
    // The five distinct variants stay five entries in the hash set.
    EXPECT_EQ(set.size(), 5u);
}

TEST(AutomationMode, RawTextsAreExactAndCaseSensitive) {
    EXPECT_EQ(allCases<AutomationMode>(), (std::array{AutomationMode::none, AutomationMode::playlist,
                                                      AutomationMode::dayNight, AutomationMode::appearance}));
    const char* texts[] = {"none", "playlist", "dayNight", "appearance"};
    // Index i of allCases pairs with texts[i], so the order of the cases is fixed as well.
    for (std::size_t i = 0; i < 4; ++i) {
        const AutomationMode mode = allCases<AutomationMode>()[i];
        EXPECT_EQ(rawValue(mode), texts[i]);
        EXPECT_EQ(fromRawValue<AutomationMode>(texts[i]), mode);
        // json::rawJson and json::decode must round-trip each mode.
        EXPECT_EQ(json::decode<AutomationMode>(json::rawJson(mode)), mode);
    }
    // Wrong case, empty text, a leading space or an unknown mode give nullopt from fromRawValue
    // and DecodeError from json::decode.
    for (const char* other : {"Playlist", "daynight", "", " none", "schedule"}) {
        EXPECT_EQ(fromRawValue<AutomationMode>(other), std::nullopt) << other;
        EXPECT_THROW(json::decode<AutomationMode>(Json(other)), DecodeError) << other;
    }
    // A JSON number is rejected too.
    EXPECT_THROW(json::decode<AutomationMode>(Json(1)), DecodeError);
}

}  // namespace
