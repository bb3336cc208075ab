#pragma once
// A throwaway Ed25519 key pair made at test time, to sign documents the way the
// delivery service does. The private half never leaves the process.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace vividra::test {

class SigningKey {
public:
    SigningKey();

    // The 32 raw bytes of the public key.
    std::vector<std::uint8_t> publicKey() const;
    // The public key in standard base64.
    std::string publicKeyBase64() const;
    // The 64-byte detached signature of exactly `bytes`.
    std::vector<std::uint8_t> sign(std::string_view bytes) const;

private:
    struct Deleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Deleter> key_;
};

}  // namespace vividra::test
