// Bookmark layout, all integers little-endian:
//   "VVBK" | version (1 byte, 1) | device (8) | inode (8) | path length (4) | path bytes
#include "Platform/FileSystem/Bookmarks.hpp"

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>

namespace vividra::platform::bookmarks {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'V', 'V', 'B', 'K'};
constexpr std::uint8_t version = 1;
// 4 magic bytes, 1 version byte, device 8, inode 8 and path length 4 make 25 bytes before the
// path.
constexpr std::size_t headerSize = magic.size() + 1 + 8 + 8 + 4;
// A path longer than this is no path of a file system here.
constexpr std::size_t maximumPathLength = 64 * 1024;

template <typename Integer>
void put(Bytes& out, Integer value) {
    // Least significant byte first: a uint32 of 0x0102 is written 02 01 00 00.
    for (std::size_t i = 0; i < sizeof(Integer); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <typename Integer>
Integer take(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Integer value = 0;
    // Reads the same byte order back. Callers must keep offset plus the integer's size within the
    // span.
    for (std::size_t i = 0; i < sizeof(Integer); ++i) value |= static_cast<Integer>(bytes[offset + i]) << (8 * i);
    return value;
}

}  // namespace

std::optional<Bytes> make(const std::filesystem::path& location) {
    std::error_code error;
    // lexically_normal drops '.' and '..' steps by their text alone. Links are resolved only by
    // stat below, and the device and inode stored are those of the file it reaches.
    const std::filesystem::path absolute = std::filesystem::absolute(location, error).lexically_normal();
    struct stat status {};
    if (error || ::stat(absolute.c_str(), &status) != 0) return std::nullopt;
    const std::string& path = absolute.native();
    if (path.size() > maximumPathLength) return std::nullopt;

    Bytes bookmark(magic.begin(), magic.end());
    bookmark.push_back(version);
    put<std::uint64_t>(bookmark, status.st_dev);
    put<std::uint64_t>(bookmark, status.st_ino);
    // The cast keeps every value, because the length was bounded to 64 KiB above.
    put<std::uint32_t>(bookmark, static_cast<std::uint32_t>(path.size()));
    bookmark.insert(bookmark.end(), path.begin(), path.end());
    return bookmark;
}

std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark) {
    // The size is checked first so that every fixed field read below lies inside the span.
    if (bookmark.size() < headerSize || !std::equal(magic.begin(), magic.end(), bookmark.begin())) return std::nullopt;
    if (bookmark[magic.size()] != version) return std::nullopt;
    const auto device = take<std::uint64_t>(bookmark, magic.size() + 1);
    const auto inode = take<std::uint64_t>(bookmark, magic.size() + 9);
    const auto length = take<std::uint32_t>(bookmark, magic.size() + 17);
    // Only an exact size is accepted, so trailing bytes refuse the bookmark. A nonzero length
    // keeps path.front() below defined.
    if (length == 0 || length > maximumPathLength || bookmark.size() != headerSize + length) return std::nullopt;
    const std::string path(reinterpret_cast<const char*>(bookmark.data() + headerSize), length);
    // A NUL inside would cut the name short for stat, and make only ever stores absolute paths.
    if (path.find('\0') != std::string::npos || path.front() != '/') return std::nullopt;

    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // A missing location has already yielded none. An existing one with another device or inode is
    // returned marked stale.
    const bool same = static_cast<std::uint64_t>(status.st_dev) == device &&
                      static_cast<std::uint64_t>(status.st_ino) == inode;
    return Resolved{std::filesystem::path(path), !same};
}

bool startAccessing(const std::filesystem::path&) { return true; }

void stopAccessing(const std::filesystem::path&) {}

}  // namespace vividra::platform::bookmarks
