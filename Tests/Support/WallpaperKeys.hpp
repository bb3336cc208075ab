#pragma once
// The keys of a list of wallpapers, in order: what the tests of searches, orders and
// sections compare.

#include <cstdint>
#include <vector>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra::test {

inline std::vector<std::int64_t> wallpaperKeys(const std::vector<Wallpaper>& wallpapers) {
    std::vector<std::int64_t> result;
    result.reserve(wallpapers.size());
    for (const Wallpaper& wallpaper : wallpapers) result.push_back(wallpaper.key);
    return result;
}

}  // namespace vividra::test
