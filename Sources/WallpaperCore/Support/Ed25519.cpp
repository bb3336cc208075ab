/*
 * Checks Ed25519 signatures through OpenSSL's EVP interface. makeKey turns 32 raw bytes into an
 * EVP key. Key and context handles are held in unique_ptrs whose deleters free them, so each early
 * return releases what was created.
 */
#include "WallpaperCore/Support/Ed25519.hpp"

#include <memory>

#include <openssl/evp.h>

namespace vividra::ed25519 {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Key makeKey(std::span<const std::uint8_t> publicKey) {
    // The length is checked before OpenSSL sees the bytes; a failed key creation gives an empty
    // Key.
    if (publicKey.size() != publicKeySize) return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
}

}  // namespace

bool isPublicKey(std::span<const std::uint8_t> publicKey) { return makeKey(publicKey) != nullptr; }

bool verify(std::span<const std::uint8_t> signature, std::string_view message,
            std::span<const std::uint8_t> publicKey) {
    if (signature.size() != signatureSize) return false;
    const Key key = makeKey(publicKey);
    if (!key) return false;
    const Context context(EVP_MD_CTX_new());
    if (!context) return false;
    // Ed25519 hashes internally: no digest is named, and the message goes in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // An empty string_view can have a null data pointer; this one-byte dummy gives OpenSSL a real
    // address while the length of zero still passes no message bytes.
    static constexpr unsigned char empty = 0;
    const auto* bytes = message.empty() ? &empty : reinterpret_cast<const unsigned char*>(message.data());
    // Only a return of 1 counts as valid; 0 and negative error results are both false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), bytes, message.size()) == 1;
}

}  // namespace vividra::ed25519
