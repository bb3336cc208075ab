#pragma once
// Bookmarks of folders the user chose: opaque bytes that remember a location so that
// it can be found again at the next launch, and that notice when the name now stands
// for another file. Access to a bookmarked location needs no grant on Linux, so
// starting and stopping access always succeed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vividra::platform::bookmarks {

using Bytes = std::vector<std::uint8_t>;

struct Resolved {
    std::filesystem::path location;
    // The location exists but is no longer the file the bookmark was made of (it was
    // replaced or moved and another took its name): a new bookmark should be made.
    bool stale = false;
};

// A bookmark of `location` (made absolute): its path and the device and inode of the
// file there. None when the location cannot be examined.
std::optional<Bytes> make(const std::filesystem::path& location);

// The location a bookmark names. None when the bytes are no bookmark of this format or
// nothing exists at the location any more.
std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark);

// Scoped access to a bookmarked location: nothing to open here, so it always starts.
bool startAccessing(const std::filesystem::path& location);
void stopAccessing(const std::filesystem::path& location);

}  // namespace vividra::platform::bookmarks
