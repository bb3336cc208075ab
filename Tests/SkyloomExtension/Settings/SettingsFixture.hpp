#pragma once
// What the settings tests share: a container with a video library of generated clips (one
// clip made per test program, copied in under the names given), the tiles' folders, the
// framework's class registry of the extension's bundle, and the builder's sources over them;
// `readViewModels` reads a converted object back as the agent does, with the mirror types.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/SettingsViewModelBuilder.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperExtensionKit/Coding/KeyedArchive.hpp"

namespace vividra::extension::settingsTest {

// One small clip for the whole program.
inline const std::filesystem::path& clip() {
    static const test::TempDir folder;
    static const std::filesystem::path file = test::makeVideo(folder / "clip.mp4", {.width = 64, .height = 36});
    return file;
}

// The agent's reading of a converted object: the tree in its box, read by the mirror types.
inline SettingsViewModels readViewModels(const kit::Value& object) {
    const auto tree = kit::frameworkCodedContent(object);
    EXPECT_TRUE(tree) << kit::describe(object);
    EXPECT_EQ(object.asObject() ? object.asObject()->className : "", "WallpaperSettingsViewModelsXPC");
    return tree ? SettingsViewModels::decode(*tree) : SettingsViewModels{};
}

inline std::vector<std::string> itemIDs(const std::optional<SettingsViewModel>& model) {
    std::vector<std::string> ids;
    if (!model) return ids;
    for (const SettingsGroup& group : model->groups) {
        for (const SettingsItem& item : group.items) ids.push_back(item.id.id);
    }
    return ids;
}

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() {
        std::filesystem::create_directories(documents);
        std::filesystem::create_directories(resources);
    }

    // Adds a copy of the clip named `name`, a second later than the one before; its id.
    std::string addVideo(const std::string& name) {
        clock.advance(1);
        return library.addVideo(clip(), name).value();
    }
    // Adds an entry whose file is no video: its thumbnail cannot be made.
    std::string addBrokenVideo(const std::string& name) {
        clock.advance(1);
        const auto source = folder.write("broken/" + name + ".mp4", "not a video");
        return library.addVideo(source, name).value();
    }

    SettingsBuildSources sources() {
        SettingsBuildSources built;
        built.library = &library;
        built.thumbnails = ThumbnailSources{documents, resources, &log};
        built.provider = "vov.azizid.Adarevo.extension";
        built.lookUpClass = [this](std::string_view name) { return registry.lookUpClass(name); };
        built.log = &log;
        return built;
    }

    test::TempDir folder;
    std::filesystem::path documents = folder / "Documents";
    std::filesystem::path resources = folder / "Resources";
    platform::ManualClock clock{1'000'000.0};
    ExtensionLog log{documents, clock};
    VideoLibrary library{documents, clock, log};
    kit::ClassRegistry registry{KIT_FULL_FRAMEWORK};
};

}  // namespace vividra::extension::settingsTest
