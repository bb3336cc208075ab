/*
 * Decides whether a downloaded catalogue may replace the held one and reads the served signature
 * bodies. `detachedSignature` takes a ".sig" body either as raw signature bytes or as base64 text
 * with white space around it. `accept` decodes the document first, because its schema decides what
 * is required. Schema 2 needs a verifying signature, the catalogue rules and a larger sequence.
 * Schema 1 needs a held sequence of 0 and the trusted origin. Refusals are thrown as `Failure`
 * with the offered and held numbers.
 */
#include "WallpaperCore/Catalog/CatalogTrust.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "WallpaperCore/Support/Base64.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Ed25519.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra::CatalogTrust {

namespace {

// Builds the user-facing text once for `what()`. staleSequence reads, for example, "(5 vs 7)", and
// downgradeRefused shows only the held sequence.
std::string messageFor(Failure::Case kind, std::int64_t offered, std::int64_t held) {
    switch (kind) {
        case Failure::Case::unsupportedSchema:
            return fmt::format("The wallpaper catalog uses an unsupported format (version {}).", offered);
        case Failure::Case::staleSequence:
            return fmt::format("The wallpaper catalog is older than the one already installed ({} vs {}).", offered,
                               held);
        case Failure::Case::downgradeRefused:
            return fmt::format("The wallpaper catalog is unsigned, but a signed catalog ({}) is already installed.",
                               held);
        case Failure::Case::missingSignature:
            return "The wallpaper catalog is not signed. The last working catalog has been kept.";
        case Failure::Case::badSignature:
            return "The wallpaper catalog's signature did not verify. The last working catalog has been kept.";
    }
    return {};
}

// Copies the bytes one for one, the same bytes reinterpreted as unsigned.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The text without Unicode white space (line ends included) at either end; the text
// must be well-formed UTF-8.
std::string_view trimmingWhiteSpace(std::string_view text) {
    // ICU's `U8_NEXT` works on 32-bit offsets, which is why callers cap the length at 2^31 - 1.
    // `start` marks the first non-white character and `end` the byte after the last.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::optional<std::int32_t> start;
    std::int32_t end = 0;
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t at = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        // White space moves neither mark, so inner white space is kept and only the ends are cut.
        // "  QUJD\n" gives offsets 2 to 6, "QUJD". A negative `c` marks a malformed sequence and
        // counts as content.
        if (c >= 0 && u_isUWhiteSpace(c)) continue;
        if (!start) start = at;
        end = offset;
    }
    // A text of only white space, or an empty one, gives an empty view.
    if (!start) return {};
    return text.substr(static_cast<std::size_t>(*start), static_cast<std::size_t>(end - *start));
}

}  // namespace

Failure::Failure(Case kind, std::int64_t offered, std::int64_t held)
    : kind_(kind), offered_(offered), held_(held), message_(messageFor(kind, offered, held)) {}

Failure Failure::unsupportedSchema(std::int64_t schemaVersion) { return {Case::unsupportedSchema, schemaVersion, 0}; }
Failure Failure::staleSequence(std::int64_t offered, std::int64_t held) { return {Case::staleSequence, offered, held}; }
Failure Failure::downgradeRefused(std::int64_t held) { return {Case::downgradeRefused, 0, held}; }
Failure Failure::missingSignature() { return {Case::missingSignature, 0, 0}; }
Failure Failure::badSignature() { return {Case::badSignature, 0, 0}; }

// Both steps must pass: the text must decode and the bytes must be a valid Ed25519 public key,
// otherwise there is no key.
std::optional<std::vector<std::uint8_t>> publicKey(std::string_view base64Text) {
    const std::optional<std::string> decoded = base64::decode(base64Text);
    if (!decoded) return std::nullopt;
    std::vector<std::uint8_t> key = bytesOf(*decoded);
    if (!ed25519::isPublicKey(key)) return std::nullopt;
    return key;
}

// An empty key makes `ed25519::verify` fail, so signed documents are refused rather than accepted.
std::vector<std::uint8_t> pinnedKey() { return publicKey(pinnedPublicKey).value_or(std::vector<std::uint8_t>{}); }

std::optional<std::vector<std::uint8_t>> signatureFromBody(std::string_view body) {
    // Texts beyond 2^31 bytes cannot be a signature; ICU's offsets are 32-bit.
    if (body.size() > 0x7fff'ffff || !text::isValidUtf8(body)) return std::nullopt;
    // Validation above guarantees well-formed UTF-8 for the trimming. Only the trimmed text must
    // be base64.
    const std::optional<std::string> decoded = base64::decode(trimmingWhiteSpace(body));
    if (!decoded) return std::nullopt;
    return bytesOf(*decoded);
}

std::optional<std::vector<std::uint8_t>> detachedSignature(std::string_view body) {
    if (body.size() > maximumSignatureBodyBytes) return std::nullopt;
    // A base64 text of a 64-byte signature is 88 characters, so text bodies never hit this length
    // and take the decoding path. A 64-byte body is used unread as the signature itself.
    if (body.size() == rawSignatureBytes) return bytesOf(body);
    return signatureFromBody(body);
}

MediaManifest accept(std::string_view data, const std::optional<std::vector<std::uint8_t>>& signature,
                     const std::optional<Url>& trustedOrigin, std::int64_t heldSequence,
                     const std::vector<std::uint8_t>& publicKey) {
    // Decoding comes first, because the schema decides whether a signature is required. A
    // `DecodeError` passes through untouched.
    MediaManifest manifest = MediaManifest::fromJson(json::parse(data));
    switch (manifest.schemaVersion) {
        case 2: {
            // Signature checks come before the rules and the sequence, so an unverified document
            // is never judged further.
            if (!signature) throw Failure::missingSignature();
            // An unusable key verifies nothing.
            if (!ed25519::verify(*signature, data, publicKey)) throw Failure::badSignature();
            // A signed document may name a new base URL.
            manifest.validate(std::nullopt);
            // The sequence must grow strictly: held 7 refuses an offered 7 or 5, and accepts 8.
            const std::int64_t offered = manifest.effectiveSequence();
            if (offered <= heldSequence) throw Failure::staleSequence(offered, heldSequence);
            return manifest;
        }
        case 1:
            // Any held sequence above 0 means a signed catalogue was accepted, so an unsigned one
            // may not replace it. With 0 the signature, if given, is not examined.
            if (heldSequence != 0) throw Failure::downgradeRefused(heldSequence);
            manifest.validate(trustedOrigin);
            return manifest;
        // Schemas 0, 3 and any other number are refused, reporting the number read.
        default:
            throw Failure::unsupportedSchema(manifest.schemaVersion);
    }
}

}  // namespace vividra::CatalogTrust
