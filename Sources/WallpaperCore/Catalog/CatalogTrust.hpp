#pragma once
// Whether a catalogue document from the delivery service may replace the one held.
//
// A signed document (schema 2) is trusted only when its detached Ed25519 signature
// covers its exact bytes under the built-in key, it obeys the catalogue rules, and its
// sequence number is greater than the held one. An unsigned document (schema 1) is
// accepted only before any signed one was (held sequence 0) and only with the held
// base URL. Pure functions: nothing is read, written or remembered here.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace vividra::CatalogTrust {

// The built-in Ed25519 public key (32 bytes, standard base64). It checks the catalogue
// and the update feed; the service signs both with the matching private key, which
// this program never holds.
// A build for another delivery service sets its own key (CMake VIVIDRA_CATALOG_PUBLIC_KEY).
#ifndef VIVIDRA_CATALOG_PUBLIC_KEY
#define VIVIDRA_CATALOG_PUBLIC_KEY "8FVMNn1pDoDJ28nCQ33wYQbhHCE8xEHy/158e7oOA0M="
#endif
inline constexpr std::string_view pinnedPublicKey = VIVIDRA_CATALOG_PUBLIC_KEY;

// A refusal of the trust decision. `what()` is the user-facing text.
class Failure : public std::exception {
public:
    enum class Case { unsupportedSchema, staleSequence, downgradeRefused, missingSignature, badSignature };

    static Failure unsupportedSchema(std::int64_t schemaVersion);
    static Failure staleSequence(std::int64_t offered, std::int64_t held);
    static Failure downgradeRefused(std::int64_t held);
    static Failure missingSignature();
    static Failure badSignature();

    Case kind() const noexcept { return kind_; }
    // The schema version read (unsupportedSchema) or the offered sequence (staleSequence); 0 otherwise.
    std::int64_t offered() const noexcept { return offered_; }
    // The held sequence (staleSequence, downgradeRefused); 0 otherwise.
    std::int64_t held() const noexcept { return held_; }

    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const Failure& other) const noexcept {
        return kind_ == other.kind_ && offered_ == other.offered_ && held_ == other.held_;
    }

private:
    Failure(Case kind, std::int64_t offered, std::int64_t held);

    Case kind_;
    std::int64_t offered_;
    std::int64_t held_;
    std::string message_;
};

// The key bytes of standard base64 text, or none when the text does not decode or the
// bytes are no Ed25519 public key.
std::optional<std::vector<std::uint8_t>> publicKey(std::string_view base64);

// The built-in key's bytes, or empty bytes should it ever not decode (every signed
// document then fails to verify).
std::vector<std::uint8_t> pinnedKey();

// The signature bytes of a detached-signature body as the service serves it: UTF-8
// text holding standard base64, white space and line ends around it ignored. None when
// the body does not decode (which counts as no signature).
std::optional<std::vector<std::uint8_t>> signatureFromBody(std::string_view body);

// The served ".sig" bodies of the catalogue and the update feed: a body of exactly
// `rawSignatureBytes` bytes is the signature itself; any other body of at most
// `maximumSignatureBodyBytes` bytes is read by `signatureFromBody`; a longer body, or
// one that does not decode, is no signature.
inline constexpr std::size_t rawSignatureBytes = 64;
inline constexpr std::size_t maximumSignatureBodyBytes = 4096;
std::optional<std::vector<std::uint8_t>> detachedSignature(std::string_view body);

// Decides on a downloaded document, in this order: decode (the JSON reader's
// DecodeError passes through); schema 2: signature present (missingSignature), usable
// key and valid signature over `data` (badSignature), the catalogue rules without an
// origin (DeliveryError::invalidManifest), sequence above `heldSequence`
// (staleSequence); schema 1: `heldSequence` 0 (downgradeRefused), the rules with
// `trustedOrigin` (invalidManifest), the signature is not examined; any other schema:
// unsupportedSchema.
MediaManifest accept(std::string_view data, const std::optional<std::vector<std::uint8_t>>& signature,
                     const std::optional<Url>& trustedOrigin, std::int64_t heldSequence,
                     const std::vector<std::uint8_t>& publicKey);

}  // namespace vividra::CatalogTrust
