// libFuzzer target: the stand-in wallpaper framework's value codec and reading a value
// by reflection. Whatever decodes must encode again to as many bytes and read back to the
// same bytes and files, and a full reflection walk and description must finish; only
// TransportError may escape the decoder (any other exception, a crash or a hang is
// reported).

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

using namespace vividra::kit;

namespace {

// Two open files that inputs may refer to as descriptors 0 and 1.
const std::vector<Descriptor>& passedFiles() {
    static const std::vector<Descriptor> files{Descriptor::adopt(::memfd_create("fuzz-0", MFD_CLOEXEC)),
                                               Descriptor::adopt(::memfd_create("fuzz-1", MFD_CLOEXEC))};
    return files;
}

std::size_t walk(const Reflection& reflection) {
    std::size_t count = 1;
    (void)reflection.displayStyle();
    for (const ReflectedChild& child : reflection.children()) count += walk(child.value);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CodecLimits limits;
    limits.maximumBytes = 1u << 20;
    limits.maximumValues = 1u << 14;
    Value value;
    try {
        value = valueCodec::decode(std::span(data, size), passedFiles(), limits);
    } catch (const TransportError&) {
        return 0;
    }
    // Compared by their bytes: a real that is not a number is not equal to itself.
    const EncodedValue encoded = valueCodec::encode(value, limits);
    const EncodedValue again = valueCodec::encode(valueCodec::decode(encoded.bytes, encoded.descriptors, limits), limits);
    if (again.bytes != encoded.bytes || again.descriptors != encoded.descriptors) std::abort();
    if (encoded.bytes.size() != size) std::abort();  // the layout has one form per value
    (void)walk(Reflection(value));
    (void)describe(value);
    return 0;
}
