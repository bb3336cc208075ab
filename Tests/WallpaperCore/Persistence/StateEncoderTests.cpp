// The encoder that keeps the text of unchanged lists: whatever it keeps, every encoding is
// byte for byte the whole document written afresh, and a list that fails to encode never
// leaves its earlier text in place.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "WallpaperCore/Persistence/StateEncoder.hpp"
#include "WallpaperCore/Support/Json.hpp"

using namespace vividra;

namespace {

// The reference output: the whole state written pretty, which every encoder result must match byte
// for byte.
std::string whole(const PersistentState& state) { return json::writePretty(state.toJson()); }

// Gives an import entry a duration, a file and tags, so it has content beyond its key and title.
Wallpaper imported(std::int64_t key, std::string title) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = std::move(title);
    wallpaper.durationSeconds = 12.5;
    wallpaper.localFilename = "clip.mov";
    wallpaper.tags = {"sea", "night"};
    return wallpaper;
}

}  // namespace

TEST(StateEncoder, EveryEncodingIsTheWholeDocumentWhateverChangedBefore) {
    struct Step {
        const char* name;
        std::function<void(PersistentState&)> change;
    };
    // The steps apply cumulatively to one state. Each encode therefore follows earlier ones that
    // may have kept text for lists, as the steps change a list, then a scalar, then an element in
    // place, then empty the lists.
    const std::vector<Step> steps{
        {"default", [](PersistentState&) {}},
        {"favourites", [](PersistentState& s) { s.recordFavorite("42"); s.recordFavorite("Gr\u00FC\u00DFe \"7\""); }},
        {"volume", [](PersistentState& s) { s.settings.volume = 0.25F; }},
        {"history", [](PersistentState& s) { s.recordRecent("9"); s.recordRecent("10"); }},
        {"imports", [](PersistentState& s) { s.imports = {imported(-1, "Bay"), imported(-2, "Caf\u00E9")}; }},
        {"playlists",
         [](PersistentState& s) {
             s.playlists.emplace_back("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "Calm",
                                      std::vector<std::string>{"1", "2"}, 30.0, true);
         }},
        {"active playlist", [](PersistentState& s) { s.activePlaylist = "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C"; }},
        {"the rest",
         [](PersistentState& s) {
             s.assignments["screen-1"] = "42";
             s.previousDesktops["screen-1"] = "file:///pictures/a%20b.png";
             s.automation = AutomationMode::playlist;
             s.hiddenHomeRails = {"fresh"};
             s.homeRailOrder = {"saved", "recent"};
             s.telemetryCounters["launches"] = 3;
             s.hasSeenWelcome = true;
             s.schemaVersion = 2;
         }},
        {"volume again", [](PersistentState& s) { s.settings.volume = 0.5F; }},
        {"favourite forgotten", [](PersistentState& s) { s.forgetFavorite("42"); }},
        {"favourite back", [](PersistentState& s) { s.recordFavorite("42"); }},
        {"playlist renamed", [](PersistentState& s) { s.playlists.at(0).name = "Calmer"; }},
        {"import changed in place", [](PersistentState& s) { s.imports.at(1).title = "Cove"; }},
        {"active playlist cleared", [](PersistentState& s) { s.activePlaylist.reset(); }},
        {"lists emptied",
         [](PersistentState& s) {
             s.favorites.clear();
             s.favoriteHistory.clear();
             s.history.clear();
             s.imports.clear();
             s.playlists.clear();
         }},
    };
    StateEncoder encoder;
    PersistentState state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        // Encoding twice reuses kept text with nothing changed; a fresh encoder is the baseline
        // with nothing kept.
        EXPECT_EQ(encoder.encode(state), whole(state));
        EXPECT_EQ(encoder.encode(state), whole(state)) << "encoded twice";
        EXPECT_EQ(StateEncoder().encode(state), whole(state)) << "a fresh encoder";
    }
}

TEST(StateEncoder, AListThatFailsIsEncodedAgainNextTime) {
    StateEncoder encoder;
    PersistentState state;
    state.recordFavorite("1");
    state.playlists.emplace_back("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "Calm", std::vector<std::string>{"1"}, 30.0,
                                 false);
    // This first encode lets the encoder keep text for the favourites and the playlist.
    ASSERT_EQ(encoder.encode(state), whole(state));

    PersistentState broken = state;
    broken.recordFavorite("\xFF\xFE");  // not UTF-8
    EXPECT_THROW(encoder.encode(broken), EncodeError);
    // The second throw shows the encoder did not fall back to the text kept for the earlier, valid
    // favourites.
    EXPECT_THROW(encoder.encode(broken), EncodeError) << "the earlier favourites' text was used";

    broken = state;
    broken.playlists.at(0).name = "\xC3";
    // A playlist name that cannot be encoded must fail on every attempt too.
    EXPECT_THROW(encoder.encode(broken), EncodeError);
    EXPECT_THROW(encoder.encode(broken), EncodeError);

    broken = state;
    broken.settings.speed = std::numeric_limits<float>::infinity();
    // JSON has no infinity, so a non-finite speed in settings fails as well.
    EXPECT_THROW(encoder.encode(broken), EncodeError);

    // After the failures the valid state encodes again, and a further change to it is picked up.
    EXPECT_EQ(encoder.encode(state), whole(state));
    state.recordFavorite("2");
    EXPECT_EQ(encoder.encode(state), whole(state));
}

// A caller names the fields that changed since its previous call; a call that failed part
// of the way leaves the lists it did not reach to be compared, whatever the next call names.
TEST(StateEncoder, AfterAFailureTheListsItDidNotReachAreComparedAgain) {
    StateEncoder encoder;
    PersistentState state;
    state.recordFavorite("1");
    // all() marks every field as changed for this first encode.
    ASSERT_EQ(encoder.encode(state, StateChanges::all()), whole(state));

    state.settings.volume = 0.5F;
    // Only settings is named, so the lists may keep their text from the first call.
    EXPECT_EQ(encoder.encode(state, {StateField::settings}), whole(state));

    PersistentState failing = state;
    failing.recordFavorite("\xFF");
    failing.playlists.emplace_back("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "Calm", std::vector<std::string>{"1"},
                                   30.0, false);
    failing.recordRecent("1");
    // The call names four lists and fails at the bad favourite; the lists it did not reach are
    // left to be compared.
    EXPECT_THROW(encoder.encode(failing, {StateField::favorites, StateField::favoriteHistory, StateField::playlists,
                                          StateField::history}),
                 EncodeError);

    PersistentState mended = failing;
    mended.favorites.erase("\xFF");
    std::erase(mended.favoriteHistory, "\xFF");
    // Only the favourites are named, yet the new playlist and history entry must appear, because
    // the encoder still compares the lists the failed call never reached.
    EXPECT_EQ(encoder.encode(mended, {StateField::favorites, StateField::favoriteHistory}), whole(mended));
    mended.settings.volume = 0.75F;
    // Once that pending comparison is done, naming settings alone is enough again.
    EXPECT_EQ(encoder.encode(mended, {StateField::settings}), whole(mended));
}
