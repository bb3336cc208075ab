#pragma once
// How the fuzz targets read one input: the first byte holds option bits, the rest is
// the document. With the "sign" bit the target signs the document itself with its own
// throwaway key, so that inputs get past the signature check and reach the decoder
// and the rules; without it the signature is taken from the start of the document.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Support/SigningKey.hpp"

namespace vividra::fuzz {

struct Input {
    std::uint8_t options = 0;
    std::string_view document;
    std::optional<std::vector<std::uint8_t>> signature;
};

inline const test::SigningKey& key() {
    static const test::SigningKey instance;
    return instance;
}

inline Input split(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size == 0) return input;
    input.options = data[0];
    input.document = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
    if (input.options & 1) {
        input.signature = key().sign(input.document);
    } else if (input.options & 2) {
        const std::size_t length = std::min<std::size_t>(64, input.document.size());
        input.signature.emplace(input.document.begin(), input.document.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return input;
}

}  // namespace vividra::fuzz
