#pragma once
// The catalogue document: for every wallpaper id the files that can be downloaded
// (original, poster, optional preview), each with its exact size and SHA-256 digest,
// and optionally the wallpaper records, a publication number, withdrawn ids, curated
// home sections and the advisory for the system wallpaper path.
//
// Plain values, safe to copy and to use from any thread. Reading is strict: a required
// key that is missing, null or of the wrong type makes the whole document unreadable
// (DecodeError); optional keys may be missing or null; other keys are ignored.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Catalog/HomeLayout.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Catalog/NativeDesktopAdvisory.hpp"
#include "WallpaperCore/Support/Url.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

// One downloadable file. A valid entry's path is "assets/", its own digest, "." and
// one of the allowed extensions, so no entry can name any other folder or file.
struct MediaAsset {
    std::string path;        // relative to the catalogue's base URL
    std::int64_t bytes = 0;  // exact size
    std::string sha256;      // 64 lower-case hexadecimal digits

    // The largest size an entry may give, 2^30 bytes.
    static constexpr std::int64_t maximumBytes = 1'073'741'824;

    // Exact, case-sensitive extension sets.
    static const std::set<std::string, std::less<>>& videoExtensions();    // "mp4", "mov"
    static const std::set<std::string, std::less<>>& imageExtensions();    // "webp", "jpg", "heic"
    static const std::set<std::string, std::less<>>& allowedExtensions();  // both

    // Exactly 64 bytes, each "0"-"9" or "a"-"f".
    static bool isLowercaseHexDigest(std::string_view text);

    // Throws DeliveryError::invalidManifest unless: the digest is lower-case hex, the
    // size is 1 to 2^30, and the path is exactly "assets/" + sha256 + "." + an allowed
    // extension.
    void validate() const;

    // After the last "/" (the whole path without one): the local file name.
    std::string filename() const;
    // After the last "." (empty without one).
    std::string pathExtension() const;

    static MediaAsset fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const MediaAsset&) const = default;
};

// The files of one wallpaper.
struct WallpaperAssets {
    MediaAsset original;  // the full-quality video
    MediaAsset poster;    // the still image
    std::optional<MediaAsset> preview;  // a short preview video

    static WallpaperAssets fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const WallpaperAssets&) const = default;
};

struct MediaManifest {
    std::int64_t schemaVersion;  // 1: unsigned document, 2: signed document
    std::string version;         // the publisher's label of this edition
    Url baseURL;                 // the origin of every file of the document
    std::map<std::string, WallpaperAssets> assets;     // wallpaper id -> files
    std::optional<std::vector<Wallpaper>> wallpapers;  // replaces the shipped wallpaper list
    std::optional<std::int64_t> sequence;              // publication number
    std::optional<std::vector<std::string>> retired;   // withdrawn wallpaper ids
    std::optional<std::vector<CuratedSection>> home;   // curated home sections, in display order
    std::optional<NativeDesktopAdvisory> nativeDesktop;

    // Names of the cached copy in the data folder.
    static constexpr std::string_view cachedCatalogName = "media-manifest.json";
    static constexpr std::string_view cachedSignatureName = "media-manifest.sig";
    static constexpr std::string_view cachedTagName = "media-manifest.etag";
    // A catalogue document is shorter than this: the refresh refuses longer bodies and
    // the loader reads no longer file. A served signature body counts up to 4,096 bytes.
    static constexpr std::size_t documentLimit = 20'000'000;
    static constexpr std::size_t signatureLimit = 4'096;

    // The schema versions understood.
    static const std::set<std::int64_t>& supportedSchemas();

    // Limits of the rule list.
    static constexpr std::size_t maximumAssets = 100'000;
    static constexpr std::size_t maximumSections = 20;
    static constexpr std::size_t maximumTitleLength = 5'000;

    MediaManifest(std::int64_t schemaVersion, std::string version, Url baseURL,
                  std::map<std::string, WallpaperAssets> assets,
                  std::optional<std::vector<Wallpaper>> wallpapers = std::nullopt,
                  std::optional<std::int64_t> sequence = std::nullopt,
                  std::optional<std::vector<std::string>> retired = std::nullopt,
                  std::optional<std::vector<CuratedSection>> home = std::nullopt,
                  std::optional<NativeDesktopAdvisory> nativeDesktop = std::nullopt);

    // The sequence, 0 when absent.
    std::int64_t effectiveSequence() const { return sequence.value_or(0); }

    // Where the file of `asset` is downloaded from: the base URL with the asset's path
    // appended after exactly one "/".
    Url url(const MediaAsset& asset) const;

    // Applies the catalogue rules; throws DeliveryError::invalidManifest at the first
    // broken rule. With `trustedOrigin`, the base URL must equal it. Timed as the span
    // "catalog.validate" (detail: `version`; bytes: the number of asset entries).
    void validate(const std::optional<Url>& trustedOrigin) const;

    // The catalogue to start with. The shipped "media-manifest.json" of `resourceRoot`
    // must be readable and pass the rules, else there is none (whatever the cache holds).
    // The cached copy in `dataRoot` replaces it when it passes the checks of a download
    // (schema 2: signed by `publicKey`, the built-in key when absent; schema 1: the
    // shipped base URL, and only while the shipped copy has no sequence) and its sequence
    // is not lower. Never throws for any file content; reads only.
    static std::optional<MediaManifest> load(const std::filesystem::path& resourceRoot,
                                             const std::filesystem::path& dataRoot,
                                             const std::optional<std::vector<std::uint8_t>>& publicKey = std::nullopt);

    // Why `load` finds no catalogue in `resourceRoot`, in words for the log ("cannot be
    // read", "cannot be decoded", or the refused base URL and the rule's text); none
    // when the shipped catalogue passes.
    static std::optional<std::string> shippedRefusal(const std::filesystem::path& resourceRoot);

    static MediaManifest fromJson(const Json& object);
    // Absent optional fields are left out.
    Json toJson() const;

    bool operator==(const MediaManifest&) const = default;
};

}  // namespace vividra

template <>
struct std::hash<vividra::MediaAsset> {
    std::size_t operator()(const vividra::MediaAsset& asset) const noexcept;
};
