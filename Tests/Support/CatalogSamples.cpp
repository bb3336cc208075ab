/*
 * Builds catalogue data for tests. Asset entries made from given bytes carry their real SHA-256
 * digest, while sample entries carry deterministic digest-shaped text that needs no file behind
 * it. sampleCatalog and sampleUnsignedCatalog assemble the same asset map and wallpaper records,
 * and the first adds the schema-2 fields. Every call builds fresh Json, so a test can break its
 * copy without touching another test's.
 */
#include "Support/CatalogSamples.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace vividra::test {

std::string sampleDigest(std::uint32_t seed) {
    std::string digest;
    // Eight 8-digit hex words make 64 digits. The multiply wraps in 32 bits, and for seed 0 the
    // text is "00000000" through "00000007" joined together.
    for (std::uint32_t part = 0; part < 8; ++part) digest += fmt::format("{:08x}", seed * 2654435761u + part);
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success and sets length to the digest size, which is 32 bytes for
    // SHA-256.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::string text;
    // Each byte becomes two lower-case hex digits, so 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
}

MediaAsset assetFor(std::string_view bytes, std::string_view extension) {
    const std::string digest = sha256Hex(bytes);
    // The path embeds the same digest that goes in sha256, so path, size and digest all agree with
    // the bytes.
    return MediaAsset{.path = "assets/" + digest + "." + std::string(extension),
                      .bytes = static_cast<std::int64_t>(bytes.size()),
                      .sha256 = digest};
}

Json sampleAsset(std::uint32_t seed, std::string_view extension, std::int64_t bytes) {
    const std::string digest = sampleDigest(seed);
    return Json{{"path", fmt::format("assets/{}.{}", digest, extension)}, {"bytes", bytes}, {"sha256", digest}};
}

namespace {

Json sampleAssets() {
    // Each original's byte count equals its wallpaper's fileSize (52'428'800 and 73'400'320). The
    // seeds 1 to 5 give every entry a distinct digest.
    return Json{
        {"101",
         {{"original", sampleAsset(1, "mp4", 52'428'800)},
          {"poster", sampleAsset(2, "jpg", 204'800)},
          {"preview", sampleAsset(3, "mov", 3'145'728)}}},
        {"102", {{"original", sampleAsset(4, "mov", 73'400'320)}, {"poster", sampleAsset(5, "webp", 102'400)}}},
    };
}

Json sampleWallpapers() {
    return Json::array({
        {{"key", 101}, {"title", "Dunes"}, {"resolutionWidth", 3840}, {"resolutionHeight", 2160},
         {"fileSize", 52'428'800}, {"durationSeconds", 20.0}},
        {{"key", 102}, {"title", "Harbour at Night"}, {"resolutionWidth", 2560}, {"resolutionHeight", 1440},
         {"fileSize", 73'400'320}, {"durationSeconds", 30.0}},
    });
}

}  // namespace

Json sampleCatalog() {
    return Json{
        {"schemaVersion", 2},
        {"version", "2026.1"},
        {"baseURL", "https://media.example.com/"},
        {"assets", sampleAssets()},
        {"wallpapers", sampleWallpapers()},
        {"sequence", 3},
        {"retired", Json::array({"99"})},
        {"home", Json::array({{{"id", "summer"}, {"title", "Summer"}, {"wallpaperIDs", Json::array({"101"})}}})},
        {"nativeDesktop", {{"blockedVersions", Json::array({"26.0.1"})}, {"message", "Use the desktop engine."}}},
    };
}

Json sampleUnsignedCatalog() {
    return Json{
        {"schemaVersion", 1},
        {"version", "2025.4"},
        {"baseURL", "https://media.example.com/"},
        {"assets", sampleAssets()},
        {"wallpapers", sampleWallpapers()},
    };
}

}  // namespace vividra::test
