/*
 * Decodes the update feed that names the latest release, refuses it unless its signature, schema
 * and release pass, and compares that release with the running build and system. `accept` verifies
 * the Ed25519 signature over the exact bytes before any decoding, then reads the JSON, then checks
 * schema 1 and the release rules. A refusal is thrown as a `Failure` carrying user-facing text.
 * `decide` then picks among up to date, available and needs a newer system, using `meets` for the
 * dotted minimum system version.
 */
#include "WallpaperCore/Catalog/AppUpdate.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "WallpaperCore/Support/Ed25519.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace {

// A required text holding any URL reference; the rules of the release judge its form.
Url requiredUrlReference(const Json& object, std::string_view key) {
    // Only the parse decides here. Scheme, host and user info are judged later by `isWellFormed`.
    std::optional<Url> url = Url::parse(json::required<std::string>(object, key));
    if (!url) throw DecodeError(std::string(key), "not a URL");
    return std::move(*url);
}

// An optional "+" or "-" and decimal digits only, in the signed 64-bit range; anything
// else reads as 0.
std::int64_t versionComponent(std::string_view piece) {
    // A single leading "+" is dropped, but "+-5" gives 0 rather than -5. A plain "-3" still reads
    // as -3, since `from_chars` takes a leading minus.
    if (piece.starts_with('+')) {
        piece.remove_prefix(1);
        if (piece.starts_with('-')) return 0;
    }
    std::int64_t value = 0;
    // Trailing text ("1a"), no digits, or a value outside 64 bits all give 0.
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

// Builds the text that `what()` returns. Only unsupportedSchema includes the number, for example
// "(version 3)".
std::string messageFor(AppUpdate::Failure::Case kind, std::int64_t schemaVersion) {
    switch (kind) {
        case AppUpdate::Failure::Case::unsupportedSchema:
            return fmt::format("The update feed uses an unsupported format (version {}).", schemaVersion);
        case AppUpdate::Failure::Case::missingSignature:
            return "The update feed is not signed.";
        case AppUpdate::Failure::Case::badSignature:
            return "The update feed's signature did not verify.";
        case AppUpdate::Failure::Case::malformedRelease:
            return "The update feed does not describe a usable release.";
    }
    // Reached only by a value outside the named cases, which gives an empty message.
    return {};
}

}  // namespace

// ---- records ------------------------------------------------------------------------

bool AppUpdateFeed::Release::isWellFormed() const {
    // A release must have a build of 1 or more, a version of 1 to 64 characters, a size of 1 to
    // 4,294,967,296 bytes and a lower-case hex digest. Its URL must be https with a host and no
    // user info, its notes at most 5,000 characters, and the minimum system version non-empty. Any
    // one broken rule fails it.
    return build >= 1 && !version.empty() && text::hasAtMostCharacters(version, maximumVersionLength) &&
           bytes >= 1 && bytes <= maximumBytes && MediaAsset::isLowercaseHexDigest(sha256) &&
           url.scheme() == "https" && !url.host().empty() && !url.userInfo() &&
           (!notes || text::hasAtMostCharacters(*notes, maximumNotesLength)) && !minimumSystemVersion.empty();
}

// Each `required` throws `DecodeError` on a missing, null or mistyped key. "notes" alone may be
// absent.
AppUpdateFeed::Release AppUpdateFeed::Release::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return Release{
        .version = json::required<std::string>(object, "version"),
        .build = json::required<std::int64_t>(object, "build"),
        .minimumSystemVersion = json::required<std::string>(object, "minimumSystemVersion"),
        .url = requiredUrlReference(object, "url"),
        .sha256 = json::required<std::string>(object, "sha256"),
        .bytes = json::required<std::int64_t>(object, "bytes"),
        .notes = json::optional<std::string>(object, "notes"),
    };
}

Json AppUpdateFeed::Release::toJson() const {
    Json object{{"version", version},
                {"build", build},
                {"minimumSystemVersion", minimumSystemVersion},
                {"url", url.toJson()},
                {"sha256", sha256},
                {"bytes", bytes}};
    // Absent notes write no key, so `fromJson` of the output gives an equal release.
    if (notes) object["notes"] = *notes;
    return object;
}

// A missing "schemaVersion" throws rather than defaulting to 1. The schema number is judged by
// `accept`, not here.
AppUpdateFeed AppUpdateFeed::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return AppUpdateFeed{
        .schemaVersion = json::required<std::int64_t>(object, "schemaVersion"),
        .latest = json::required<Release>(object, "latest"),
    };
}

Json AppUpdateFeed::toJson() const { return Json{{"schemaVersion", schemaVersion}, {"latest", latest.toJson()}}; }

// ---- AppUpdate ----------------------------------------------------------------------

namespace AppUpdate {

// The message is built once at construction, so `what()` only returns a stored pointer.
Failure::Failure(Case kind, std::int64_t schemaVersion)
    : kind_(kind), schemaVersion_(schemaVersion), message_(messageFor(kind, schemaVersion)) {}

// The schema version is kept only for unsupportedSchema. The other cases store 0, which
// `operator==` compares.
Failure Failure::unsupportedSchema(std::int64_t schemaVersion) { return {Case::unsupportedSchema, schemaVersion}; }
Failure Failure::missingSignature() { return {Case::missingSignature, 0}; }
Failure Failure::badSignature() { return {Case::badSignature, 0}; }
Failure Failure::malformedRelease() { return {Case::malformedRelease, 0}; }

AppUpdateFeed accept(std::string_view data, const std::optional<std::vector<std::uint8_t>>& signature,
                     const std::vector<std::uint8_t>& publicKey) {
    // An absent signature is refused before the key or the bytes are looked at.
    if (!signature) throw Failure::missingSignature();
    // An unusable key verifies nothing.
    if (!ed25519::verify(*signature, data, publicKey)) throw Failure::badSignature();
    // Decoding runs only on verified bytes. A `DecodeError` propagates as is, not as a `Failure`.
    AppUpdateFeed feed = AppUpdateFeed::fromJson(json::parse(data));
    // Checked after decoding, so a correctly signed feed of another schema is still refused,
    // reporting its number.
    if (feed.schemaVersion != 1) throw Failure::unsupportedSchema(feed.schemaVersion);
    if (!feed.latest.isWellFormed()) throw Failure::malformedRelease();
    return feed;
}

Decision decide(const AppUpdateFeed& feed, std::int64_t runningBuild, std::span<const std::int64_t> systemVersion) {
    const AppUpdateFeed::Release& release = feed.latest;
    // An equal build counts as up to date. Running 42 against release 42 is upToDate, and the
    // system version is not consulted.
    if (runningBuild >= release.build) return Decision::upToDate();
    if (meets(release.minimumSystemVersion, systemVersion)) return Decision::available(release);
    return Decision::requiresNewerSystem(release);
}

// Splits `minimum` at dots, dropping empty pieces: "14..2" gives {14, 2}. The shorter list is
// padded with zeros, and the first differing position decides. "14.0" against {13, 6, 1} fails at
// 13 < 14, and "14" against {14, 0, 0} meets. An empty minimum gives no pieces, so any running
// version of non-negative parts meets it.
bool meets(std::string_view minimum, std::span<const std::int64_t> running) {
    std::vector<std::int64_t> required;
    std::size_t start = 0;
    // Using `<=` lets the last piece after the final dot be read. A trailing dot ends the loop
    // with an empty, dropped piece.
    while (start <= minimum.size()) {
        const std::size_t dot = std::min(minimum.find('.', start), minimum.size());
        if (dot > start) required.push_back(versionComponent(minimum.substr(start, dot - start)));
        start = dot + 1;
    }
    const std::size_t length = std::max(required.size(), running.size());
    for (std::size_t index = 0; index < length; ++index) {
        const std::int64_t have = index < running.size() ? running[index] : 0;
        const std::int64_t need = index < required.size() ? required[index] : 0;
        if (have != need) return have > need;
    }
    // All positions equal: an exact match meets the minimum.
    return true;
}

}  // namespace AppUpdate

}  // namespace vividra
