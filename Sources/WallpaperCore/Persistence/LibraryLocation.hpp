#pragma once
// Whether a folder is a usable external library, and the discovery of the external
// library folder ("Skyloom Library") at start. Both only examine what they are given.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vividra::LibraryLocation {

// The folder name discovery looks for above each anchor.
inline constexpr std::string_view libraryFolderName = "Skyloom Library";
// How many folders discovery examines per anchor: the anchor and up to 5 above it.
inline constexpr int anchorLevels = 6;

// True when the folder's "Media" exists, is a folder (links followed) and is readable.
// Every failure means not usable.
bool isUsable(const std::filesystem::path& folder);

// True when `folder` and its "Media" can be trusted as found, not chosen: each (and a
// link at its place) belongs to the current user or to root, and neither group nor
// others may write to it, so nobody else can have planted the library or its files.
bool isTrustworthy(const std::filesystem::path& folder);

// The first usable folder, in this order: each saved location (standardized: made
// absolute, "." and ".." resolved), then for each anchor the folder "Skyloom Library"
// in the anchor and in up to 5 folders above it that is also trustworthy (saved
// locations were chosen by the user). A path examined once (in either phase) is not
// examined again. nullopt when none is usable.
std::optional<std::filesystem::path> discover(const std::vector<std::filesystem::path>& saved,
                                              const std::vector<std::filesystem::path>& anchors);

}  // namespace vividra::LibraryLocation
