#pragma once
// The catalogue the desktop benchmark tests share: three wallpapers, the first a picture,
// the second and third videos of 2 s, and the second's original among the resources.

#include <filesystem>
#include <string>
#include <vector>

#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::test {

inline void setDesktopBenchmarkCatalog(ModelFixture& fixture) {
    std::vector<Json> records;
    for (int number = 1; number <= 3; ++number) {
        Json record = wallpaperRecord(number, "Wallpaper " + std::to_string(number));
        if (number > 1) record["duration_seconds"] = 2.0;
        records.push_back(record);
    }
    fixture.setCatalog(records);
    std::filesystem::create_directories(fixture.resources / "Seed");
    std::filesystem::copy_file(sharedClip(), fixture.resources / "Seed/2.mp4");
}

}  // namespace vividra::test
