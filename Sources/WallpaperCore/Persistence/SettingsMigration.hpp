#pragma once
// Moves the two settings that earlier versions kept in the user-defaults store into
// the settings of the user state, and deletes them from the store.

#include <array>
#include <string_view>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "WallpaperCore/Records/PersistentState.hpp"

namespace vividra::SettingsMigration {

// The migrated keys, in order.
inline constexpr std::array<std::string_view, 2> legacyKeys{"OriginalPreviewQuality", "LibraryPath"};

// "OriginalPreviewQuality" (any value) can only turn `originalQuality` on: a false
// setting takes the value's Boolean reading; the key is deleted. "LibraryPath", when
// the store reads it as text, fills an absent `libraryPath` (a set path stays) and is
// deleted; a value that is not text stays in the store. Runs at every start and takes
// effect once, since it deletes what it migrated. Never fails.
void apply(PersistentState& state, platform::UserDefaults& defaults);

}  // namespace vividra::SettingsMigration
