// The file a surface's choice plays: the choice's own video, the first library video, the
// bundle's "wallpaper" resource, in that order; and the one thumbnail of the Documents folder.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Media/VideoFrames.hpp"
#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Library/VideoLookup.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

// The choice that lookup()'s resolveChoice maps to managedVideo; every other choice passes through
// unchanged, so only this one takes the managed-desktop path.
constexpr const char* managedChoice = "skyloom-desktop";

// Three separate temporary folders: documents for the library and the log, sources for files
// handed to the library, and resources for the bundle, so clearing one never touches the others.
class VideoLookupTest : public ::testing::Test {
protected:
    // A library video named `name` (any bytes: the lookup decodes nothing); its id.
    std::string addVideo(const std::string& name) {
        // The source file is written under `sources` first and its path is given to the library,
        // which answers with an optional id.
        const auto id = library.addVideo(sources.write(name, "the bytes of " + name));
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // Dereferences videoURL without a check, so call it only with ids the library still has an
    // entry for.
    fs::path fileOf(const std::string& id) const { return *library.videoURL(id); }
    // Every bundled file holds the same placeholder bytes; the bundle fallback is found by file
    // name alone.
    fs::path bundled(const std::string& name) const { return resources.write(name, "a bundled video"); }

    // The managed desktop's resolution as the configuration gives it: the managed choice is
    // the video of its smallest display key, here `managedVideo`; other choices pass through.
    VideoLookupSources lookup() {
        // The lambda captures `this` and reads managedVideo when it is called, so changing
        // managedVideo later changes what the managed choice resolves to.
        return {.resolveChoice =
                    [this](const std::optional<std::string>& choice) {
                        // While managedVideo is empty the managed choice resolves to no video, and
                        // the lookup then falls back exactly as for a choice naming nothing.
                        return choice == managedChoice ? managedVideo : choice;
                    },
                .library = &library,
                .state = &state,
                .bundleResources = resources.path()};
    }

    test::TempDir documents;
    test::TempDir sources;
    test::TempDir resources;
    // A manual clock moves only when a test advances it, which keeps the add times of the videos
    // under the test's control.
    platform::ManualClock clock{1'800'000'000.0};
    ExtensionLog log{documents.path(), clock};
    VideoLibrary library{documents.path(), clock, log};
    platform::MemoryUserDefaults defaults;
    WallpaperState state{defaults, log};
    // Empty until a test sets it.
    std::optional<std::string> managedVideo;
};

TEST_F(VideoLookupTest, TheChoicesOwnVideoThenTheFirstLibraryVideoThenTheBundlesResource) {
    const std::string first = addVideo("first.mp4");
    // Advancing the clock between the two adds gives the videos different add times, so `first` is
    // the video that every fallback below is expected to return.
    clock.advance(1);
    const std::string second = addVideo("second.mp4");

    // A choice naming a library video plays that video even when it is not the first in the
    // library.
    EXPECT_EQ(findVideoURL(second, lookup()), fileOf(second));
    // No choice, a string that is no id such as "shuffle-all", an unknown id, and the managed
    // choice while managedVideo is empty all fall back to the first library video.
    for (const std::optional<std::string>& choice :
         {std::optional<std::string>(), std::optional<std::string>("shuffle-all"),
          std::optional<std::string>("no-such-video"), std::optional<std::string>(managedChoice)})
        EXPECT_EQ(findVideoURL(choice, lookup()), fileOf(first)) << choice.value_or("no choice");

    managedVideo = second;
    EXPECT_EQ(findVideoURL(managedChoice, lookup()), fileOf(second)) << "the managed choice plays its display's video";

    // A file deleted behind the library's back is passed over; only the first entry is tried.
    fs::remove(fileOf(second));
    // The library still has an entry for `second` but its file is gone, so the lookup moves on to
    // the first library video.
    EXPECT_EQ(findVideoURL(second, lookup()), fileOf(first));
    fs::remove(fileOf(first));
    // With both library files gone and the resources folder empty, the result is nullopt rather
    // than the path of a missing file.
    EXPECT_EQ(findVideoURL(second, lookup()), std::nullopt) << "nothing playable, no bundle resource";
    const auto resource = bundled("wallpaper.mov");
    EXPECT_EQ(findVideoURL(second, lookup()), resource);
}

TEST_F(VideoLookupTest, AnEmptyLibraryFallsBackToTheBundlesWallpaperInExtensionOrder) {
    // Each case lists the names placed in the resources folder and the one expected back: .mp4
    // wins over .mov, which wins over .m4v, and names differing in case, extension or with an
    // extra suffix are never chosen.
    const struct {
        std::vector<std::string> shipped;
        std::optional<std::string> found;
    } cases[] = {
        {{"wallpaper.m4v"}, "wallpaper.m4v"},
        {{"wallpaper.mov"}, "wallpaper.mov"},
        {{"wallpaper.m4v", "wallpaper.mov", "wallpaper.mp4"}, "wallpaper.mp4"},
        {{"wallpaper.m4v", "wallpaper.mov"}, "wallpaper.mov"},
        {{"wallpaper.webm", "Wallpaper.mp4", "wallpaper.mp4.bak"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The resources folder is emptied before each case so that files from one case cannot
        // answer for the next.
        for (const auto& entry : fs::directory_iterator(resources.path())) fs::remove(entry.path());
        for (const auto& name : c.shipped) bundled(name);
        // The library is empty in this test, so any result can only come from the bundle.
        const auto found = findVideoURL("a-choice-naming-nothing", lookup());
        if (c.found) {
            EXPECT_EQ(found, resources / *c.found);
        } else {
            EXPECT_EQ(found, std::nullopt) << found.value_or("").string();
        }
    }
}

// The one-argument findVideoURL takes its choice from the state's current video id.
TEST_F(VideoLookupTest, WithoutAChoiceTheRegistrysCurrentVideoIsLookedUp) {
    const std::string first = addVideo("first.mp4");
    clock.advance(1);
    const std::string second = addVideo("second.mp4");
    EXPECT_EQ(findVideoURL(lookup()), fileOf(first)) << "no current video";
    state.setCurrentVideoID(second);
    EXPECT_EQ(findVideoURL(lookup()), fileOf(second));
    // The current id may itself be the managed choice; it goes through resolveChoice like an
    // explicit one.
    state.setCurrentVideoID(managedChoice);
    managedVideo = second;
    EXPECT_EQ(findVideoURL(lookup()), fileOf(second)) << "the current choice is resolved too";
}

TEST_F(VideoLookupTest, ThumbnailsOfTwoVideosLeaveOnlyTheSecondInTheOneFile) {
    const test::TempDir media;
    const auto wide = test::makeVideo(media / "wide.mp4", {.width = 640, .height = 360, .seconds = 0.3, .colour = "red"});
    const auto tall = test::makeVideo(media / "tall.mp4", {.width = 180, .height = 320, .seconds = 0.3, .colour = "blue"});
    // This folder does not exist yet; generateThumbnail is expected to create it.
    const fs::path home = documents / "home" / "Documents";  // made by the first call

    const auto first = generateThumbnail(wide, home, log);
    ASSERT_EQ(first, home / "thumbnail.jpg");
    // The picture fits inside 480 by 270 with its aspect kept: 640 and 360 scaled by 0.75 give 480
    // and 270.
    EXPECT_EQ(jpeg::headerSize(*first), (videoFrames::Size{480, 270}));
    const auto second = generateThumbnail(tall, home, log);
    ASSERT_EQ(second, first);
    // For 180 by 320 the height limit sets the factor 270/320 = 0.84375, and 180 × 0.84375 =
    // 151.875 comes out as 152.
    EXPECT_EQ(jpeg::headerSize(*second), (videoFrames::Size{152, 270})) << "the second video's picture, aspect kept";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home)) names.push_back(entry.path().filename().string());
    // The second thumbnail overwrites the first at the same path and leaves no other file in the
    // folder.
    EXPECT_EQ(names, std::vector<std::string>{"thumbnail.jpg"});

    // A file holding text instead of a video yields nullopt.
    EXPECT_EQ(generateThumbnail(media.write("notes.mp4", "no video"), home, log), std::nullopt);
    EXPECT_EQ(jpeg::headerSize(*second), (videoFrames::Size{152, 270})) << "a failure leaves the last thumbnail";
    const std::string lines = test::readBytes(log.logURL());
    // Both successful calls log the same path, so it appears twice; the one failure is logged
    // once.
    EXPECT_EQ(test::occurrences(lines, "  Thumbnail saved: " + first->string()), 2);
    EXPECT_EQ(test::occurrences(lines, "  Thumbnail generation failed: "), 1);
}

}  // namespace
}  // namespace vividra::extension
