// Choosing the catalogue at start: the shipped copy among the resources, or the cached
// copy of the last accepted download when it still checks out and is not older.

#include <filesystem>
#include <optional>
#include <string>

#include "WallpaperCore/Catalog/CatalogTrust.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

namespace vividra {

namespace {

namespace fs = std::filesystem;

// The shipped catalogue's name among the resources.
constexpr std::string_view shippedCatalogName = "media-manifest.json";

std::optional<std::string> readFile(const fs::path& path, std::size_t limit) {
    try {
        return files::read(path, limit);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

std::optional<MediaManifest> decode(const std::string& bytes) {
    try {
        return MediaManifest::fromJson(json::parse(bytes));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

bool passesRules(const MediaManifest& manifest, const std::optional<Url>& trustedOrigin) {
    try {
        manifest.validate(trustedOrigin);
        return true;
    } catch (const DeliveryError&) {
        return false;
    }
}

// The cached copy when it passes what an accepted download passed, as the first
// document ever offered: for a signed copy the signature over the stored bytes, for an
// unsigned one the shipped base URL.
std::optional<MediaManifest> trustedCachedCopy(const fs::path& dataRoot, const MediaManifest& shipped,
                                               const std::vector<std::uint8_t>& key) {
    const std::optional<std::string> bytes = readFile(dataRoot / MediaManifest::cachedCatalogName, MediaManifest::documentLimit - 1);
    if (!bytes) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> signature;
    if (const auto stored = readFile(dataRoot / MediaManifest::cachedSignatureName, MediaManifest::signatureLimit)) {
        signature.emplace(stored->begin(), stored->end());
    }
    try {
        return CatalogTrust::accept(*bytes, signature, shipped.baseURL, 0, key);
    } catch (const DecodeError&) {
    } catch (const DeliveryError&) {
    } catch (const CatalogTrust::Failure&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MediaManifest::shippedRefusal(const fs::path& resourceRoot) {
    const std::optional<std::string> bytes = readFile(resourceRoot / shippedCatalogName, documentLimit - 1);
    if (!bytes) return "the shipped catalogue cannot be read";
    const std::optional<MediaManifest> shipped = decode(*bytes);
    if (!shipped) return "the shipped catalogue cannot be decoded";
    try {
        shipped->validate(std::nullopt);
        return std::nullopt;
    } catch (const DeliveryError& error) {
        return "the shipped catalogue's origin " + shipped->baseURL.string() + " is refused: " + error.what();
    }
}

std::optional<MediaManifest> MediaManifest::load(const fs::path& resourceRoot, const fs::path& dataRoot,
                                                 const std::optional<std::vector<std::uint8_t>>& publicKey) {
    const std::optional<std::string> shippedBytes = readFile(resourceRoot / shippedCatalogName, MediaManifest::documentLimit - 1);
    if (!shippedBytes) return std::nullopt;
    std::optional<MediaManifest> shipped = decode(*shippedBytes);
    if (!shipped || !passesRules(*shipped, std::nullopt)) return std::nullopt;

    const std::vector<std::uint8_t> key = publicKey ? *publicKey : CatalogTrust::pinnedKey();
    std::optional<MediaManifest> cached = trustedCachedCopy(dataRoot, *shipped, key);
    // An unsigned copy is trusted only while the catalogue held has no sequence: it
    // never wins over a shipped copy with one, whatever sequence it claims itself.
    const bool unsignedCopy = cached && cached->schemaVersion == 1;
    if (unsignedCopy && shipped->effectiveSequence() >= 1) return shipped;
    if (cached && cached->effectiveSequence() >= shipped->effectiveSequence()) return cached;
    return shipped;
}

}  // namespace vividra
