#pragma once
// Small valid catalogue documents for tests: each test breaks one thing in a copy.

#include <cstdint>
#include <string>
#include <string_view>

#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

namespace vividra::test {

// A digest-shaped text: 64 lower-case hexadecimal digits derived from `seed`.
std::string sampleDigest(std::uint32_t seed);

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The valid asset entry of a file holding `bytes`: its own digest, size and path
// "assets/<digest>.<extension>".
MediaAsset assetFor(std::string_view bytes, std::string_view extension = "mp4");

// An asset entry object ("path", "bytes", "sha256") whose path is "assets/<digest>.<extension>".
Json sampleAsset(std::uint32_t seed, std::string_view extension, std::int64_t bytes);

// A signed-format (schema 2) catalogue that passes every rule, with the base URL
// "https://media.example.com/", sequence 3, two wallpapers "101" (mp4 original, jpg
// poster, mov preview) and "102" (mov original, webp poster) with their records, the
// retired id "99", one curated section "summer" and an advisory.
Json sampleCatalog();

// The same wallpapers in the unsigned format (schema 1): no sequence, retired ids,
// sections or advisory.
Json sampleUnsignedCatalog();

}  // namespace vividra::test
