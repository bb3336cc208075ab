// Which fields two states differ in: each field changed alone is found alone, and the
// changes are empty exactly when the states are equal.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "WallpaperCore/Records/StateChanges.hpp"

using namespace vividra;

// One case per StateField, each changing a single field of a default state. between must report
// exactly that field, whichever state comes first.
TEST(StateChangesTest, EachFieldChangedAloneIsFoundAlone) {
    struct Case {
        const char* name;
        std::function<void(PersistentState&)> change;
        StateChanges expected;
    };
    // A change inside settings reports settings, and nativeDesktopEnabled also reports its own
    // field on top of it. The NaN row shows a not-a-number volume still counts as a change from
    // the default of 0.
    const std::vector<Case> cases{
        {"schemaVersion", [](PersistentState& state) { state.schemaVersion = 2; }, {StateField::schemaVersion}},
        {"favorites", [](PersistentState& state) { state.favorites.insert("1"); }, {StateField::favorites}},
        {"history", [](PersistentState& state) { state.history = {"1"}; }, {StateField::history}},
        {"imports", [](PersistentState& state) { state.imports.emplace_back(); }, {StateField::imports}},
        {"playlists",
         [](PersistentState& state) {
             state.playlists.emplace_back("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "Calm", std::vector<std::string>{"1"},
                                          30.0, false);
         },
         {StateField::playlists}},
        {"volume", [](PersistentState& state) { state.settings.volume = 0.5F; }, {StateField::settings}},
        {"not-a-number volume",
         [](PersistentState& state) { state.settings.volume = std::numeric_limits<float>::quiet_NaN(); },
         {StateField::settings}},
        {"nativeDesktopEnabled", [](PersistentState& state) { state.settings.nativeDesktopEnabled = true; },
         {StateField::settings, StateField::nativeDesktopEnabled}},
        {"assignments", [](PersistentState& state) { state.assignments["a"] = "1"; }, {StateField::assignments}},
        {"previousDesktops", [](PersistentState& state) { state.previousDesktops["a"] = "file:///x"; },
         {StateField::previousDesktops}},
        {"automation", [](PersistentState& state) { state.automation = AutomationMode::playlist; },
         {StateField::automation}},
        {"activePlaylist", [](PersistentState& state) { state.activePlaylist = "P"; }, {StateField::activePlaylist}},
        {"favoriteHistory", [](PersistentState& state) { state.favoriteHistory = {"1"}; },
         {StateField::favoriteHistory}},
        {"hiddenHomeRails", [](PersistentState& state) { state.hiddenHomeRails = {"fresh"}; },
         {StateField::hiddenHomeRails}},
        {"homeRailOrder", [](PersistentState& state) { state.homeRailOrder = {"fresh"}; },
         {StateField::homeRailOrder}},
        {"telemetryCounters", [](PersistentState& state) { state.telemetryCounters["launches"] = 1; },
         {StateField::telemetryCounters}},
        {"hasSeenWelcome", [](PersistentState& state) { state.hasSeenWelcome = true; }, {StateField::hasSeenWelcome}},
    };
    const PersistentState before;
    StateChanges seen;
    for (const Case& field : cases) {
        SCOPED_TRACE(field.name);
        // Each case copies the untouched default, so changes never accumulate from one case to the
        // next.
        PersistentState after = before;
        field.change(after);
        const StateChanges changes = StateChanges::between(before, after);
        EXPECT_EQ(changes, field.expected);
        // any() must agree with operator==, so no difference can go unreported and no report can
        // come without a difference.
        EXPECT_EQ(changes.any(), !(before == after));
        // Swapping the arguments gives the same set, so the comparison has no direction.
        EXPECT_EQ(StateChanges::between(after, before), field.expected);
        // Unions the results of all cases. Comparing the union with all() afterwards fails if some
        // StateField has no row.
        seen |= changes;
    }
    EXPECT_EQ(seen, StateChanges::all()) << "a field has no case";

    // Identical states give no changes.
    EXPECT_FALSE(StateChanges::between(before, before).any());
    PersistentState both = before;
    both.favorites.insert("1");
    both.settings.speed = 2.0F;
    const StateChanges changes = StateChanges::between(before, both);
    // touches is true when at least one listed field changed. contains checks a single field.
    EXPECT_TRUE(changes.touches({StateField::favorites, StateField::history}));
    EXPECT_TRUE(changes.contains(StateField::settings));
    // Neither field here changed, so touches is false even though other fields did change.
    EXPECT_FALSE(changes.touches({StateField::history, StateField::nativeDesktopEnabled}));

    // Settings compared alone report what the whole states would.
    for (const auto& [after, expected] : std::vector<std::pair<AppSettings, StateChanges>>{
             {AppSettings{}, {}},
             {[] { AppSettings s; s.volume = 0.5F; return s; }(), {StateField::settings}},
             {[] { AppSettings s; s.nativeDesktopEnabled = true; return s; }(),
              {StateField::settings, StateField::nativeDesktopEnabled}},
         }) {
        // The AppSettings overload of between must report the same fields as the whole-state
        // comparison when only settings differ.
        EXPECT_EQ(StateChanges::between(AppSettings{}, after), expected);
        PersistentState whole = before;
        whole.settings = after;
        EXPECT_EQ(StateChanges::between(before, whole), expected);
    }
}
