/*
 * Generates a fresh Ed25519 key with OpenSSL when constructed and holds it for the object's life.
 * The public half is read out as 32 raw bytes, or as base64 through the project's encoder. sign
 * makes a one-shot signature over the given bytes with a new context on each call, which its
 * deleter frees on every path.
 */
#include "Support/SigningKey.hpp"

#include <stdexcept>

#include "WallpaperCore/Support/Base64.hpp"

namespace vividra::test {

namespace {
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
}

std::vector<std::uint8_t> SigningKey::publicKey() const {
    std::vector<std::uint8_t> bytes(32);
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &length) != 1 || length != 32) {
        throw std::runtime_error("cannot read the public key");
    }
    return bytes;
}

std::string SigningKey::publicKeyBase64() const { return base64::encode(publicKey()); }

std::vector<std::uint8_t> SigningKey::sign(std::string_view bytes) const {
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    // Ed25519 takes no digest, so the digest type is null and only the one-shot EVP_DigestSign can
    // be used.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1 ||
        length != 64) {
        throw std::runtime_error("Ed25519 signing failed");
    }
    return signature;
}

}  // namespace vividra::test
