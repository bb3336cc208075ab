/*
 * Checks that standardizedPath gives every spelling of one location the same form: dot segments,
 * repeated separators, parent steps and trailing separators are folded away. A relative path is
 * resolved against the current directory.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FileSystem/StandardPath.hpp"

using vividra::platform::standardizedPath;
namespace fs = std::filesystem;

// A parent step at the root stays at the root, so "/.." becomes "/".
TEST(StandardPath, SpellingsOfOneLocationShareOneForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/data/Downloads/42.mp4", "/data/Downloads/42.mp4"},
        {"/data/./Downloads/42.mp4", "/data/Downloads/42.mp4"},
        {"/data//Downloads///42.mp4", "/data/Downloads/42.mp4"},
        {"/data/Cache/../Downloads/42.mp4", "/data/Downloads/42.mp4"},
        {"/data/Downloads/", "/data/Downloads"},
        {"/data/Downloads/.", "/data/Downloads"},
        {"/..", "/"},
        {"/", "/"},
    };
    for (const auto& [spelling, standard] : cases) EXPECT_EQ(standardizedPath(spelling).string(), standard) << spelling;
    EXPECT_EQ(standardizedPath("Downloads/./42.mp4"), fs::current_path() / "Downloads" / "42.mp4");
}
