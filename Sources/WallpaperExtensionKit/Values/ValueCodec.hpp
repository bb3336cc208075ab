#pragma once
// The binary form of a value tree: what one frame of a connection carries, with the
// open files of its descriptors passed beside the bytes. Reading is bounded.
//
// Layout (little-endian): one tag byte per value (`Value::Kind` in order), then
//   boolean      one byte, 0 or 1
//   unsigned32   4 bytes;  signed64, real: 8 bytes (a real as its IEEE bit pattern)
//   size         two reals (width, height)
//   text, url    a string: 4-byte length, then that many bytes of well-formed UTF-8
//   bytes        4-byte length, then the bytes
//   uuid         16 bytes
//   list         4-byte count, then the items
//   dictionary   4-byte count, then key and value of each entry
//   enumeration  the case name (a string), one byte 0/1, the payload when 1
//   optional     one byte 0/1, the wrapped value when 1
//   error        domain (string), code (8 bytes), one byte 0/1, the description when 1
//   object       style byte (0 class instance, 1 structure), class name, description
//                (strings), 4-byte field count, then per field one byte 0/1, the label
//                when 1, and the value
//   descriptor   4-byte index into the descriptors passed with the bytes
// A value is the whole input: trailing bytes are malformed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "WallpaperExtensionKit/Transport/TransportError.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::kit {

// Bounds of one encoded value, the same for writing and reading, so that a sender never
// sends what its peer refuses. Beyond any of them is a `TransportError` (limitExceeded).
struct CodecLimits {
    std::size_t maximumBytes = 16u << 20;     // bytes of the encoded value
    std::size_t maximumDepth = 64;            // containers inside containers
    std::size_t maximumValues = 1u << 18;     // values in the whole tree
    std::size_t maximumDescriptors = 16;      // descriptors in the whole tree
};

struct EncodedValue {
    std::vector<std::uint8_t> bytes;
    // The descriptors in index order; they stay open while this lives.
    std::vector<Descriptor> descriptors;
};

namespace valueCodec {

// Throws TransportError (limitExceeded) beyond the limits, (malformed) for a text or
// label that is not well-formed UTF-8, a descriptor that holds no open file, or a
// length that does not fit in 32 bits.
EncodedValue encode(const Value& value, const CodecLimits& limits = {});

// Reads one value from `bytes`; `descriptors` are the open files passed with them,
// referred to by index. Throws TransportError: malformed for anything that is not the
// layout above (an unknown tag, a cut value, bad UTF-8, a Boolean byte other than 0/1,
// a descriptor index out of range, trailing bytes), limitExceeded beyond `limits`.
Value decode(std::span<const std::uint8_t> bytes, const std::vector<Descriptor>& descriptors = {},
             const CodecLimits& limits = {});

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isWellFormedUtf8(std::string_view text);

}  // namespace valueCodec

}  // namespace vividra::kit
