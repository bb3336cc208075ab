// The driver's mappings found in /proc/self/maps and paged out.
#include "Skyloom/Platform/GraphicsDriverPages.hpp"

#include <sys/mman.h>

#include <charconv>
#include <exception>
#include <string>

#include "Platform/FileSystem/Files.hpp"

namespace vividra {

namespace {

#ifndef MADV_PAGEOUT
// Declared here only when the system headers lack the name, so the code still builds; a kernel
// that does not know the advice refuses it in pageOut and the mapping is just not counted.
constexpr int MADV_PAGEOUT = 21;
#endif

// Everything after the last slash: "/usr/lib/dri/x_dri.so" gives "x_dri.so"; a text without a
// slash comes back whole.
std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Succeeds only when the whole text is hexadecimal and fits: "7f3a00" passes, while "7f3a0x", an
// empty text or a value too large for uintptr_t fails.
bool parseHex(std::string_view text, std::uintptr_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// A name starting "libLLVM" or "libgallium" is matched wherever it lies; a DRI driver needs both
// "/dri/" somewhere in the path and "_dri.so" in the file name.
bool platform::graphicsDriver::isDriverFile(std::string_view path) {
    const std::string_view name = baseName(path);
    if (name.starts_with("libLLVM") || name.starts_with("libgallium")) return true;
    return path.find("/dri/") != std::string_view::npos && name.find("_dri.so") != std::string_view::npos;
}

std::vector<platform::graphicsDriver::Mapping> platform::graphicsDriver::driverMappings(std::string_view maps) {
    // A line: "start-end perms offset dev inode   path"; the path starts at the sixth field.
    std::vector<Mapping> found;
    while (!maps.empty()) {
        const auto newline = maps.find('\n');
        std::string_view line = maps.substr(0, newline);
        maps = newline == std::string_view::npos ? std::string_view() : maps.substr(newline + 1);
        const auto slash = line.find('/');
        // The path is taken from the first slash, so anonymous, heap and stack lines, which have
        // none, are skipped.
        if (slash == std::string_view::npos || !isDriverFile(line.substr(slash))) continue;
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        // The range "start-end" must end before the first space; any other shape is not a mapping
        // line and is skipped.
        if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) continue;
        Mapping mapping;
        // An empty or reversed range is dropped, so each returned mapping has a length above zero.
        if (!parseHex(line.substr(0, dash), mapping.start) ||
            !parseHex(line.substr(dash + 1, space - dash - 1), mapping.end) || mapping.end <= mapping.start)
            continue;
        found.push_back(mapping);
    }
    return found;
}

// An unreadable maps file means nothing was advised, so 0 is returned rather than an error.
std::size_t platform::graphicsDriver::pageOut() {
    std::string maps;
    try {
        maps = files::read("/proc/self/maps");
    } catch (const std::exception&) {
        return 0;
    }
    std::size_t advised = 0;
    // Each mapping is advised on its own, so one refused range does not stop the rest.
    for (const Mapping& mapping : driverMappings(maps)) {
        const std::size_t length = mapping.end - mapping.start;
        // An older kernel refuses the advice: the pages then simply stay.
        if (::madvise(reinterpret_cast<void*>(mapping.start), length, MADV_PAGEOUT) == 0) advised += length;
    }
    return advised;
}

}  // namespace vividra
