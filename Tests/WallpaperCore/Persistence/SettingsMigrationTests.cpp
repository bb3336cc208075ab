/*
 * Verifies that apply folds the legacy preference keys into PersistentState and removes them from
 * the defaults store, leaving unrelated keys alone. OriginalPreviewQuality can only turn
 * originalQuality on and is removed whatever its value. LibraryPath fills only an absent
 * libraryPath and is removed only when the store reads it as text. Because the keys are gone after
 * the first run, a second run cannot undo later user changes.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "WallpaperCore/Persistence/SettingsMigration.hpp"

using namespace vividra;
using platform::MemoryUserDefaults;

namespace {

TEST(SettingsMigration, ListsTheLegacyKeysInOrder) {
    EXPECT_EQ(SettingsMigration::legacyKeys[0], "OriginalPreviewQuality");
    EXPECT_EQ(SettingsMigration::legacyKeys[1], "LibraryPath");
}

struct QualityCase {
    Json legacy;
    bool setting;
    bool expected;
};

TEST(SettingsMigration, OriginalPreviewQualityCanOnlyTurnTheSettingOn) {
    // Read as true: true, "YES" and 1. Read as false: false, "no", 0, "text" and an array. The
    // result is the setting OR the legacy value, so {0, true} stays true.
    const QualityCase cases[] = {
        {false, false, false}, {true, false, true},  {false, true, true},  {true, true, true},
        {"YES", false, true},  {"no", false, false}, {1, false, true},     {0, true, true},
        {"text", false, false}, {Json::array(), false, false},
    };
    for (const auto& item : cases) {
        PersistentState state;
        state.settings.originalQuality = item.setting;
        MemoryUserDefaults defaults({{"OriginalPreviewQuality", item.legacy}, {"Other", 1}});
        SettingsMigration::apply(state, defaults);
        EXPECT_EQ(state.settings.originalQuality, item.expected) << item.legacy.dump() << " " << item.setting;
        // The legacy key goes even when its value was unusable; only "Other" remains.
        EXPECT_EQ(defaults.values(), (std::map<std::string, Json, std::less<>>{{"Other", 1}})) << item.legacy.dump();
    }
}

TEST(SettingsMigration, LibraryPathOnlyFillsAnAbsentPathAndIsDeletedWhenReadAsText) {
    {
        PersistentState state;
        MemoryUserDefaults defaults({{"LibraryPath", "/Volumes/Media/Skyloom Library"}});
        SettingsMigration::apply(state, defaults);
        EXPECT_EQ(state.settings.libraryPath, "/Volumes/Media/Skyloom Library");
        EXPECT_TRUE(defaults.values().empty());
    }
    {
        PersistentState state;
        state.settings.libraryPath = "/home/me/Skyloom Library";
        MemoryUserDefaults defaults({{"LibraryPath", "/old"}});
        SettingsMigration::apply(state, defaults);
        EXPECT_EQ(state.settings.libraryPath, "/home/me/Skyloom Library");
        // The key is removed even when the path already set wins over it.
        EXPECT_TRUE(defaults.values().empty());
    }
    {
        // An entry the store does not read as text is neither migrated nor deleted.
        PersistentState state;
        MemoryUserDefaults defaults({{"LibraryPath", Json::array({"/x"})}});
        SettingsMigration::apply(state, defaults);
        EXPECT_EQ(state.settings.libraryPath, std::nullopt);
        EXPECT_EQ(defaults.values().size(), 1u);
    }
}

TEST(SettingsMigration, AStoreWithoutLegacyKeysChangesNothingAndASecondRunDoesNothing) {
    PersistentState state;
    state.settings.speed = 1.5F;
    const PersistentState before = state;
    MemoryUserDefaults defaults({{"Unrelated", true}});
    SettingsMigration::apply(state, defaults);
    // A store with no legacy keys leaves the state equal to before and keeps its entries.
    EXPECT_EQ(state, before);
    EXPECT_EQ(defaults.values().size(), 1u);

    MemoryUserDefaults legacy({{"OriginalPreviewQuality", true}, {"LibraryPath", "/lib"}});
    SettingsMigration::apply(state, legacy);
    PersistentState migrated = state;
    state.settings.originalQuality = false;  // the user turns it off again later
    // This second run finds the keys already deleted by the first, so the user's later false
    // stands.
    SettingsMigration::apply(state, legacy);
    EXPECT_FALSE(state.settings.originalQuality);
    EXPECT_EQ(migrated.settings.libraryPath, "/lib");
}

}  // namespace
