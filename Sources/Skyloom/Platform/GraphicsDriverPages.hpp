#pragma once
// The OpenGL driver's code, given back to the system while no window draws: Mesa stays loaded
// for the life of the display connection, though nothing calls it with every window closed.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vividra::platform::graphicsDriver {

// One mapping of a driver library in the process's address space.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;

    bool operator==(const Mapping&) const = default;
};

// Whether a mapped file is part of the OpenGL driver: a DRI driver ("…/dri/…_dri.so"),
// Mesa's gallium library or LLVM, which the software rasteriser compiles its shaders with.
bool isDriverFile(std::string_view path);

// The mappings of driver files in a "/proc/<pid>/maps" text.
std::vector<Mapping> driverMappings(std::string_view maps);

// Asks the kernel to reclaim the resident pages of this process's driver mappings
// (MADV_PAGEOUT); pages shared with another process stay. Returns the bytes advised.
// Nothing changes for the driver: a page it touches again is read back in.
std::size_t pageOut();

}  // namespace vividra::platform::graphicsDriver
