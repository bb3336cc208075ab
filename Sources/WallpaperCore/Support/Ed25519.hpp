#pragma once
// Ed25519 signature checks (RFC 8032) through OpenSSL: the one verification shared by
// the catalogue and the update feed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vividra::ed25519 {

inline constexpr std::size_t publicKeySize = 32;
inline constexpr std::size_t signatureSize = 64;

// True when the bytes can be used as an Ed25519 public key (32 raw bytes).
bool isPublicKey(std::span<const std::uint8_t> publicKey);

// True when `signature` is a valid Ed25519 signature of exactly `message` under
// `publicKey`. An unusable key or a signature of another length is simply false.
bool verify(std::span<const std::uint8_t> signature, std::string_view message,
            std::span<const std::uint8_t> publicKey);

}  // namespace vividra::ed25519
