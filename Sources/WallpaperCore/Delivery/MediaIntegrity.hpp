#pragma once
// The check of a local file against its catalogue entry: exactly the entry's size
// and exactly its SHA-256 digest.

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "WallpaperCore/Catalog/MediaManifest.hpp"

namespace vividra::MediaIntegrity {

// The size of one read.
inline constexpr std::size_t readSize = 1'048'576;

// Streams the file in reads of at most 1 MiB (its size, when smaller) through SHA-256 and compares the byte total and the
// lower-case hexadecimal digest with `asset`. Blocks for the whole read; keeps no state
// and never changes, moves or deletes the file.
// Throws DeliveryError::integrity on a mismatch (a file that is too long is read to its
// end first), std::filesystem::filesystem_error when the file cannot be opened or read,
// and platform::Cancelled when `cancellation` is stopped (tested after each non-empty
// read). Timed as the span "media.verify" (detail: the asset's file name; bytes: the
// asset's size), recorded as failed on every failure.
void verify(const std::filesystem::path& file, const MediaAsset& asset, std::stop_token cancellation = {});

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace vividra::MediaIntegrity
