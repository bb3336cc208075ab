/*
 * Defines the catalogue's file entries and the mapping of entries, per-wallpaper file groups and
 * the whole document to and from JSON. The extension sets and supported schemas are function-local
 * statics, built once on first use. Reading with `fromJson` never validates;
 * `MediaAsset::validate` is a separate step that ties each path to its own digest and an allowed
 * extension. Writing leaves out absent optional fields, which reading then treats as absent again.
 */
#include "WallpaperCore/Catalog/MediaManifest.hpp"

#include <algorithm>
#include <utility>

#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Hashing.hpp"

namespace vividra {

namespace {
// This is the only folder a valid asset path may start with.
constexpr std::string_view assetFolder = "assets/";
}  // namespace

// ---- MediaAsset -------------------------------------------------------------------

const std::set<std::string, std::less<>>& MediaAsset::videoExtensions() {
    // The transparent `std::less<>` lets `contains` take a `string_view`, as `validate` does,
    // without building a string.
    static const std::set<std::string, std::less<>> extensions{"mp4", "mov"};
    return extensions;
}

const std::set<std::string, std::less<>>& MediaAsset::imageExtensions() {
    static const std::set<std::string, std::less<>> extensions{"webp", "jpg", "heic"};
    return extensions;
}

const std::set<std::string, std::less<>>& MediaAsset::allowedExtensions() {
    // This union is built once by an immediately invoked lambda, so later calls only return the
    // stored set.
    static const std::set<std::string, std::less<>> extensions = [] {
        std::set<std::string, std::less<>> all = videoExtensions();
        all.insert(imageExtensions().begin(), imageExtensions().end());
        return all;
    }();
    return extensions;
}

bool MediaAsset::isLowercaseHexDigest(std::string_view text) {
    // Uppercase hex fails this check, as does any length other than 64.
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void MediaAsset::validate() const {
    // The digest is checked first because the expected path prefix below is built from it.
    if (!isLowercaseHexDigest(sha256)) throw DeliveryError::invalidManifest();
    // Zero and negative sizes are refused.
    if (bytes < 1 || bytes > maximumBytes) throw DeliveryError::invalidManifest();
    // For example, with digest d the prefix is "assets/d.". "assets/d.mp4" passes.
    // "assets/d.mp4.bak" and "assets/d.MP4" fail, because what follows the prefix must equal an
    // allowed extension exactly.
    const std::string prefix = std::string(assetFolder) + sha256 + ".";
    if (!path.starts_with(prefix)) throw DeliveryError::invalidManifest();
    // `starts_with` above guarantees the path is at least as long as the prefix, so `substr` stays
    // in range.
    if (!allowedExtensions().contains(std::string_view(path).substr(prefix.size()))) {
        throw DeliveryError::invalidManifest();
    }
}

std::string MediaAsset::filename() const {
    const std::size_t slash = path.rfind('/');
    // For a valid entry this is the digest, a dot and the extension.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MediaAsset::pathExtension() const {
    // The last dot is used, so "a.b.mp4" gives "mp4". For a valid entry this equals its allowed
    // extension.
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// No validation happens here; callers must still call `validate`.
MediaAsset MediaAsset::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return MediaAsset{
        .path = json::required<std::string>(object, "path"),
        .bytes = json::required<std::int64_t>(object, "bytes"),
        .sha256 = json::required<std::string>(object, "sha256"),
    };
}

// All three keys are always written, since none is optional.
Json MediaAsset::toJson() const { return Json{{"path", path}, {"bytes", bytes}, {"sha256", sha256}}; }

// ---- WallpaperAssets ----------------------------------------------------------------

WallpaperAssets WallpaperAssets::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return WallpaperAssets{
        .original = json::required<MediaAsset>(object, "original"),
        .poster = json::required<MediaAsset>(object, "poster"),
        .preview = json::optional<MediaAsset>(object, "preview"),
    };
}

Json WallpaperAssets::toJson() const {
    Json object = Json::object();
    object["original"] = original.toJson();
    object["poster"] = poster.toJson();
    // An absent preview is left out rather than written as null.
    if (preview) object["preview"] = preview->toJson();
    return object;
}

// ---- MediaManifest ------------------------------------------------------------------

MediaManifest::MediaManifest(std::int64_t schemaVersion_, std::string version_, Url baseURL_,
                             std::map<std::string, WallpaperAssets> assets_,
                             std::optional<std::vector<Wallpaper>> wallpapers_, std::optional<std::int64_t> sequence_,
                             std::optional<std::vector<std::string>> retired_,
                             std::optional<std::vector<CuratedSection>> home_,
                             std::optional<NativeDesktopAdvisory> nativeDesktop_)
    : schemaVersion(schemaVersion_),
      version(std::move(version_)),
      baseURL(std::move(baseURL_)),
      assets(std::move(assets_)),
      wallpapers(std::move(wallpapers_)),
      sequence(sequence_),
      retired(std::move(retired_)),
      home(std::move(home_)),
      nativeDesktop(std::move(nativeDesktop_)) {}

const std::set<std::int64_t>& MediaManifest::supportedSchemas() {
    static const std::set<std::int64_t> schemas{1, 2};
    return schemas;
}

Url MediaManifest::url(const MediaAsset& asset) const { return baseURL.appendingPath(asset.path); }

MediaManifest MediaManifest::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    // The order in which function arguments are evaluated is unspecified, so when several keys are
    // missing, which one fails first is not fixed.
    return MediaManifest(json::required<std::int64_t>(object, "schemaVersion"),
                         json::required<std::string>(object, "version"), json::required<Url>(object, "baseURL"),
                         json::required<std::map<std::string, WallpaperAssets>>(object, "assets"),
                         json::optional<std::vector<Wallpaper>>(object, "wallpapers"),
                         json::optional<std::int64_t>(object, "sequence"),
                         json::optional<std::vector<std::string>>(object, "retired"),
                         json::optional<std::vector<CuratedSection>>(object, "home"),
                         json::optional<NativeDesktopAdvisory>(object, "nativeDesktop"));
}

Json MediaManifest::toJson() const {
    Json object = Json::object();
    object["schemaVersion"] = schemaVersion;
    object["version"] = version;
    object["baseURL"] = baseURL.toJson();
    Json map = Json::object();
    // The `std::map` yields wallpaper ids in sorted key order, so the written "assets" object
    // follows that order.
    for (const auto& [id, files] : assets) map[id] = files.toJson();
    object["assets"] = std::move(map);
    if (wallpapers) object["wallpapers"] = json::encodeEach(*wallpapers);
    if (sequence) object["sequence"] = *sequence;
    if (retired) object["retired"] = *retired;
    if (home) object["home"] = json::encodeEach(*home);
    if (nativeDesktop) object["nativeDesktop"] = nativeDesktop->toJson();
    return object;
}

}  // namespace vividra

// Hashes the same three fields that the defaulted `==` compares.
std::size_t std::hash<vividra::MediaAsset>::operator()(const vividra::MediaAsset& asset) const noexcept {
    std::size_t seed = 0;
    vividra::hashing::combine(seed, asset.path);
    vividra::hashing::combine(seed, asset.bytes);
    vividra::hashing::combine(seed, asset.sha256);
    return seed;
}
