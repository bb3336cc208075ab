/*
 * Checks PersistentState: how its 15 keys decode, with defaults for absent or null values, how one
 * bad value anywhere fails the whole document, how encoding round-trips and writes activePlaylist
 * only when it is set, which fields equality treats as sets, and the recency rules of the
 * favourite and history lists. everythingSetState fills every field with a value other than its
 * default. The RecencyCase table seeds three lists, runs one operation, and compares all three
 * lists afterwards.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WallpaperCore/Records/PersistentState.hpp"

using namespace vividra;

namespace {

using Ids = std::vector<std::string>;
constexpr const char* kPlaylistId = "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C";
// The same playlist as kPlaylistId, with shuffle false. The partial-document test expects that
// value.
constexpr const char* kValidPlaylist =
    R"({"id": "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "name": "Calm", "wallpaperIDs": ["7", "8"], "interval": 30, "shuffle": false})";

// Takes std::string so texts built by concatenation can be passed directly.
PersistentState decodeState(const std::string& text) { return PersistentState::fromJson(json::parse(text)); }

// Returns count decimal strings starting at first. For example, numbered(3, 5) gives "5", "6",
// "7". The recency rows use it to fill lists to their limits.
Ids numbered(int count, int first = 1) {
    Ids ids;
    for (int i = first; i < first + count; ++i) ids.push_back(std::to_string(i));
    return ids;
}

// Every one of the 15 keys gets a value other than its default, including activePlaylist, which
// the default encoding omits, so the encoded document writes them all.
PersistentState everythingSetState() {
    PersistentState state;
    state.schemaVersion = 1;
    state.favorites = {"7", "12", "caf\xC3\xA9"};
    state.history = {"12", "3", "7"};
    Wallpaper imported;
    // A negative key must survive the round trip unchanged.
    imported.key = -5;
    imported.title = "Home video";
    imported.durationSeconds = 12.5;
    imported.localFilename = "home.mov";
    state.imports = {imported};
    state.playlists = {WallpaperPlaylist(kPlaylistId, "Calm", {"7", "8"}, 30, true)};
    state.settings.speed = 1.5F;
    state.settings.dayID = "7";
    state.assignments = {{"display-1", "7"}, {"6F9619FF-8B86-4011-B42D-00C04FC964FF", "12"}};
    state.previousDesktops = {{"display-1", "file:///usr/share/backgrounds/default.png"}};
    state.automation = AutomationMode::dayNight;
    state.activePlaylist = kPlaylistId;
    state.favoriteHistory = {"12", "7"};
    state.hiddenHomeRails = {"trending"};
    state.homeRailOrder = {"editorsPick", "trending"};
    // 9'000'000'000 is beyond the 32-bit range, so the counter must round-trip as a 64-bit
    // integer.
    state.telemetryCounters = {{"launches", 3}, {"wallpapers_applied", 9'000'000'000}};
    state.hasSeenWelcome = true;
    return state;
}

TEST(PersistentState, EmptyOrUnknownOrNullKeysGiveTheDefaults) {
    const PersistentState defaults;
    EXPECT_EQ(defaults.schemaVersion, 1);
    EXPECT_EQ(defaults.automation, AutomationMode::none);
    EXPECT_FALSE(defaults.hasSeenWelcome);
    EXPECT_EQ(decodeState("{}"), defaults);
    // Key matching is exact, so "Favorites", "version" and "state" are unknown keys and are
    // ignored.
    EXPECT_EQ(decodeState(R"({"Favorites": ["1"], "version": 3, "state": {}})"), defaults);

    Json allNull = Json::object();
    const Json full = everythingSetState().toJson();
    // Nulls all 15 keys the full state writes, so each field, activePlaylist too, must treat null
    // like a missing key.
    for (const auto& [key, value] : full.items()) allNull[key] = nullptr;
    EXPECT_EQ(allNull.size(), 15u);
    EXPECT_EQ(PersistentState::fromJson(allNull), defaults);
}

TEST(PersistentState, PartialDocumentKeepsDefaultsEverywhereElse) {
    const PersistentState state = decodeState(std::string(R"({"favorites": ["7"], "playlists": [)") + kValidPlaylist + "]}");
    PersistentState expected;
    expected.favorites = {"7"};
    // shuffle is false because kValidPlaylist carries false.
    expected.playlists = {WallpaperPlaylist(kPlaylistId, "Calm", {"7", "8"}, 30, false)};
    EXPECT_EQ(state, expected);
    EXPECT_EQ(state.schemaVersion, 1);
    EXPECT_EQ(state.settings, AppSettings());
    EXPECT_EQ(state.activePlaylist, std::nullopt);
    // The schema version is read as any integer; judging it is the loader's task.
    EXPECT_EQ(decodeState(R"({"schemaVersion": 7})").schemaVersion, 7);
    // Sets collapse repeated elements; the active playlist is read in either case.
    EXPECT_EQ(decodeState(R"({"favorites": ["7", "7", "3"]})").favorites, (std::set<std::string>{"3", "7"}));
    // The lower-case text is stored in its upper-case form, so it compares equal to kPlaylistId.
    EXPECT_EQ(decodeState(R"({"activePlaylist": "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c"})").activePlaylist, kPlaylistId);
}

TEST(PersistentState, OneBadValueAnywhereFailsTheWholeDocument) {
    // Lacks interval, which playlist decoding requires. It follows a valid playlist, so a good
    // earlier element does not save the array.
    const std::string badPlaylist =
        R"({"id": "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "name": "x", "wallpaperIDs": [], "shuffle": false})";
    // Covers an import without a title, automation texts in the wrong case or unknown, an
    // activePlaylist that is not UUID text or not a string, wrong element or container types for
    // the sets, lists and maps, a counter that is fractional, text or 2^63 (one past the largest
    // signed 64-bit value), a non-integer schema version, and bad or non-object nested settings.
    const std::string failing[] = {
        R"({"imports": [{"key": 1, "title": "ok"}, {"key": 2}]})",
        std::string(R"({"playlists": [)") + kValidPlaylist + ", " + badPlaylist + "]}",
        R"({"automation": "Playlist"})",
        R"({"automation": "schedule"})",
        R"({"activePlaylist": "not-a-uuid"})",
        R"({"activePlaylist": 5})",
        R"({"favorites": ["1", 2]})",
        R"({"favorites": "1"})",
        R"({"history": [null]})",
        R"({"favoriteHistory": {"1": "1"}})",
        R"({"hiddenHomeRails": [true]})",
        R"({"homeRailOrder": [[]]})",
        R"({"assignments": {"display-1": 7}})",
        R"({"previousDesktops": ["file:///a.png"]})",
        R"({"telemetryCounters": {"launches": 1.5}})",
        R"({"telemetryCounters": {"launches": "1"}})",
        R"({"telemetryCounters": {"launches": 9223372036854775808}})",
        R"({"hasSeenWelcome": "yes"})",
        R"({"schemaVersion": "1"})",
        R"({"schemaVersion": 1.5})",
        R"({"settings": {"telemetryConsent": "sometimes"}})",
        R"({"settings": []})",
        R"({"imports": {}})",
        R"([])",
    };
    for (const auto& text : failing) {
        EXPECT_THROW(decodeState(text), DecodeError) << text;
    }
}

TEST(PersistentState, EncodingRoundTripsAndOmitsOnlyAnAbsentActivePlaylist) {
    const PersistentState state = everythingSetState();
    const Json encoded = state.toJson();
    // All 15 keys, because activePlaylist is set here.
    EXPECT_EQ(encoded.size(), 15u);
    EXPECT_EQ(encoded["automation"], "dayNight");
    EXPECT_EQ(encoded["activePlaylist"], kPlaylistId);
    EXPECT_EQ(decodeState(json::writePretty(encoded)), state);

    const Json defaults = PersistentState().toJson();
    // 14 keys: only an absent activePlaylist is left out. Empty sets and lists still write [], and
    // empty maps write {}.
    EXPECT_EQ(defaults.size(), 14u);
    EXPECT_FALSE(defaults.contains("activePlaylist"));
    EXPECT_EQ(defaults["settings"], AppSettings().toJson());
    EXPECT_EQ(defaults["favorites"], Json::array());
    EXPECT_EQ(defaults["assignments"], Json::object());
    EXPECT_EQ(decodeState(json::writePretty(defaults)), PersistentState());

    PersistentState lowerCase = state;
    lowerCase.activePlaylist = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c";
    // A lower-case stored id is written in upper-case form.
    EXPECT_EQ(lowerCase.toJson()["activePlaylist"], kPlaylistId);
}

TEST(PersistentState, EncodingFailsForValuesJsonCannotHold) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Each breaker puts exactly one value the encoder refuses into a fresh full state: non-finite
    // floats in settings, a playlist and an import, and an activePlaylist that is not UUID text.
    // front() relies on everythingSetState holding one playlist and one import.
    const std::function<void(PersistentState&)> breakers[] = {
        [](PersistentState& s) { s.settings.speed = std::numeric_limits<float>::quiet_NaN(); },
        [](PersistentState& s) { s.settings.volume = std::numeric_limits<float>::infinity(); },
        [&](PersistentState& s) { s.playlists.front().interval = infinity; },
        [](PersistentState& s) { s.imports.front().durationSeconds = std::nan(""); },
        [](PersistentState& s) { s.activePlaylist = "playlist"; },
    };
    for (const auto& breakState : breakers) {
        PersistentState state = everythingSetState();
        breakState(state);
        EXPECT_THROW(state.toJson(), EncodeError);
    }
}

TEST(PersistentState, EqualityComparesSetsAsSetsAndListsInOrder) {
    // favorites and hiddenHomeRails are sets, so order is ignored. history and homeRailOrder are
    // lists, so order counts.
    EXPECT_EQ(decodeState(R"({"favorites": ["1", "2", "3"]})"), decodeState(R"({"favorites": ["3", "1", "2"]})"));
    EXPECT_EQ(decodeState(R"({"hiddenHomeRails": ["a", "b"]})"), decodeState(R"({"hiddenHomeRails": ["b", "a"]})"));
    EXPECT_NE(decodeState(R"({"history": ["1", "2"]})"), decodeState(R"({"history": ["2", "1"]})"));
    EXPECT_NE(decodeState(R"({"homeRailOrder": ["a", "b"]})"), decodeState(R"({"homeRailOrder": ["b", "a"]})"));
    PersistentState changedSetting;
    changedSetting.settings.pauseBattery = true;
    // A change inside the nested settings alone makes the whole state unequal.
    EXPECT_NE(changedSetting, PersistentState());
}

// One row of the recency table: the three lists to seed, the operation to run, and the three lists
// expected afterwards. Lists the operation should not touch are still given, so the row shows they
// stay unchanged.
struct RecencyCase {
    const char* name;
    std::set<std::string> favorites;
    Ids favoriteHistory;
    Ids history;
    std::function<void(PersistentState&)> operation;
    std::set<std::string> expectedFavorites;
    Ids expectedFavoriteHistory;
    Ids expectedHistory;
};

Ids concat(Ids first, const Ids& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::set<std::string> asSet(const Ids& ids) { return {ids.begin(), ids.end()}; }

// Keeps the first count ids. resize would pad with empty strings if count exceeded the size, which
// no row asks for.
Ids firstOf(Ids ids, std::size_t count) {
    ids.resize(count);
    return ids;
}

// Ascending order of the text ("10" before "9").
Ids textOrder(Ids ids) {
    // std::string compares chars as unsigned bytes, so "Z" < "a" < "z", and a string starting with
    // byte 0xC3 sorts after every ASCII one. That matches the code-point order the reconcile row
    // expects.
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(PersistentState, RecencyListRules) {
    const Ids full = numbered(100);                     // "1" ... "100"
    const Ids twoHundred = numbered(200);               // "1" ... "200"
    // Moves "51", found at index 50, to the front: "51", "1" … "50", "52" … "100".
    Ids fiftyFirstToFront = full;
    fiftyFirstToFront.erase(fiftyFirstToFront.begin() + 50);
    fiftyFirstToFront.insert(fiftyFirstToFront.begin(), "51");

    // Limits the rows show: recordFavorite keeps favoriteHistory to 200 entries, so adding "201"
    // to 200 leaves "201", "1" … "199", while the favorites set keeps all 201. recordRecent keeps
    // history to 100. Each record moves the id to the front and removes its other copies.
    // forgetFavorite removes every copy from favourites and favourite history but leaves history
    // alone.
    const RecencyCase cases[] = {
        {"favourite moves to the front", {"B", "C"}, {"B", "A", "C"}, {},
         [](PersistentState& s) { s.recordFavorite("A"); }, {"A", "B", "C"}, {"A", "B", "C"}, {}},
        {"favourite repeated in the history collapses", {"A", "B"}, {"A", "B", "A"}, {"A"},
         [](PersistentState& s) { s.recordFavorite("A"); }, {"A", "B"}, {"A", "B"}, {"A"}},
        {"201st favourite drops the oldest entry only from the history", asSet(twoHundred), twoHundred, {},
         [](PersistentState& s) { s.recordFavorite("201"); }, asSet(numbered(201)),
         concat({"201"}, numbered(199)), {}},
        {"forget removes every occurrence", {"A", "B"}, {"A", "B", "A"}, {"A"},
         [](PersistentState& s) { s.forgetFavorite("A"); }, {"B"}, {"B"}, {"A"}},
        {"forget of an unknown id changes nothing", {"A"}, {"A"}, {},
         [](PersistentState& s) { s.forgetFavorite("Z"); }, {"A"}, {"A"}, {}},
        {"recent into a full history", {"A"}, {"A"}, full,
         [](PersistentState& s) { s.recordRecent("Z"); }, {"A"}, {"A"}, concat({"Z"}, numbered(99))},
        {"recent already present moves to the front", {}, {}, full,
         [](PersistentState& s) { s.recordRecent("51"); }, {}, {}, fiftyFirstToFront},
        {"recent removes repeats", {}, {}, {"B", "A", "B"},
         [](PersistentState& s) { s.recordRecent("B"); }, {}, {}, {"B", "A"}},
        {"reconcile drops non-favourites and appends the rest in text order", {"10", "9", "2"}, {"9", "7"}, {},
         [](PersistentState& s) { s.reconcileFavoriteHistory(); }, {"10", "9", "2"}, {"9", "10", "2"}, {}},
        {"reconcile keeps repeated favourites", {"A", "B"}, {"A", "Z", "A"}, {},
         [](PersistentState& s) { s.reconcileFavoriteHistory(); }, {"A", "B"}, {"A", "A", "B"}, {}},
        {"reconcile orders by code point", {"\xC3\xA9", "z", "Z", "a"}, {}, {},
         [](PersistentState& s) { s.reconcileFavoriteHistory(); }, {"\xC3\xA9", "z", "Z", "a"},
         {"Z", "a", "z", "\xC3\xA9"}, {}},
        {"reconcile applies no limit", asSet(numbered(250)), {}, {},
         [](PersistentState& s) { s.reconcileFavoriteHistory(); }, asSet(numbered(250)), textOrder(numbered(250)),
         {}},
        {"the next favourite after reconciling cuts to 200", asSet(numbered(250)), {}, {},
         [](PersistentState& s) {
             // For favourites {"10","9","2"} and history {"9","7"}, reconcile drops "7", keeps "9"
             // where it stands, and appends the missing "10" then "2" in text order. Here all 250
             // are appended and none is cut.
             s.reconcileFavoriteHistory();
             // The next favourite applies the 200 cap: "A" followed by the first 199 in text
             // order, while the set keeps all 251.
             s.recordFavorite("A");
         },
         asSet(concat(numbered(250), {"A"})), concat({"A"}, firstOf(textOrder(numbered(250)), 199)),
         {}},
    };
    // Each row starts from a default state with only its three lists seeded. The row name is
    // streamed with each check, so a failure identifies its row.
    for (const auto& c : cases) {
        PersistentState state;
        state.favorites = c.favorites;
        state.favoriteHistory = c.favoriteHistory;
        state.history = c.history;
        c.operation(state);
        EXPECT_EQ(state.favorites, c.expectedFavorites) << c.name;
        EXPECT_EQ(state.favoriteHistory, c.expectedFavoriteHistory) << c.name;
        EXPECT_EQ(state.history, c.expectedHistory) << c.name;
    }
}

}  // namespace
