// The pause preferences read strictly (the application's first file as it deploys it, a
// refused document changing nothing) and the state file with its announcement to another
// process.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "Skyloom/SystemWallpaper/ExtensionLibrary.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "SkyloomExtension/State/StateEnvironment.hpp"

namespace vividra::extension {
namespace {

// Builds no fixture desktop: each test constructs its own WallpaperPrefs over the shared state,
// library and notification centre.
class WallpaperPrefsTest : public ::testing::Test, protected StateEnvironment {
protected:
    // Created before any WallpaperPrefs is constructed, so the first Loaded line is already in the
    // counted log.
    WallpaperPrefsTest() { std::ofstream(documents / "VERBOSE_LOG").put('\n'); }

    void writePrefs(std::string_view text) const { documents.write(WallpaperPrefs::prefsFilename, text); }
    Json stateFile() const { return json::parse(test::readBytes(documents / WallpaperPrefs::stateFilename)); }

};

TEST_F(WallpaperPrefsTest, TheDeployedFileIsReadAsIsAndARefusedOneChangesNothing) {
    WallpaperPrefs before(documents.path(), state, library, notifications, log);
    // Default values and no log line are both expected when the file is absent.
    EXPECT_EQ(before.values(), WallpaperPrefs::PrefsFile{}) << "no file: the defaults, silently";
    EXPECT_EQ(count("[WallpaperPrefs]"), 0);

    writePrefs(extensionLibrary::firstPreferences);
    WallpaperPrefs prefs(documents.path(), state, library, notifications, log);
    EXPECT_TRUE(prefs.alwaysPauseDesktop());
    EXPECT_TRUE(prefs.screenSaverIsOurs());
    EXPECT_FALSE(prefs.userPaused());
    EXPECT_TRUE(prefs.occludedDisplays().empty());
    EXPECT_EQ(count("[WallpaperPrefs] Loaded: userPaused=false, alwaysPauseDesktop=true, pauseWhenOccluded=false, "
                    "desktopOccluded=false"),
              1);

    // The unknown "extra" key does not refuse the document, and screenSaverIsOurs is absent.
    writePrefs(R"({"userPaused":true,"alwaysPauseDesktop":false,"pauseWhenOccluded":true,"desktopOccluded":false,)"
               R"("occludedDisplays":[3,7],"fullscreenDisplays":[2],"pausedDisplays":[],"extra":{"kept":"ignored"}})");
    prefs.reload();
    const WallpaperPrefs::PrefsFile loaded = prefs.values();
    EXPECT_TRUE(prefs.userPaused());
    EXPECT_FALSE(prefs.screenSaverIsOurs()) << "absent: false";
    EXPECT_EQ(prefs.occludedDisplays(), (std::set<std::uint32_t>{3, 7}));
    EXPECT_EQ(prefs.fullscreenDisplays(), (std::set<std::uint32_t>{2}));
    // isOccluded reads only occludedDisplays: 2 appears only in the full-screen list.
    EXPECT_TRUE(prefs.isOccluded(7));
    EXPECT_FALSE(prefs.isOccluded(2));

    struct Case {
        const char* what;
        const char* text;
    };
    // Each case breaks one rule: desktopOccluded missing, a wrong type, 4294967296 (one past the
    // 32-bit maximum) or -1 as a display id, or text that is not a JSON object.
    const Case refused[] = {
        {"a required key missing", R"({"userPaused":false,"alwaysPauseDesktop":false,"pauseWhenOccluded":false})"},
        {"a number for a Boolean",
         R"({"userPaused":0,"alwaysPauseDesktop":false,"pauseWhenOccluded":false,"desktopOccluded":false})"},
        {"a text for a Boolean",
         R"({"userPaused":"false","alwaysPauseDesktop":false,"pauseWhenOccluded":false,"desktopOccluded":false})"},
        {"a display id beyond 32 bits", R"({"userPaused":false,"alwaysPauseDesktop":false,"pauseWhenOccluded":false,)"
                                        R"("desktopOccluded":true,"occludedDisplays":[4294967296]})"},
        {"a negative display id", R"({"userPaused":false,"alwaysPauseDesktop":false,"pauseWhenOccluded":false,)"
                                  R"("desktopOccluded":true,"pausedDisplays":[-1]})"},
        {"a number for the screen-saver flag", R"({"userPaused":false,"alwaysPauseDesktop":false,)"
                                               R"("pauseWhenOccluded":false,"desktopOccluded":true,"screenSaverIsOurs":1})"},
        {"not JSON", "{userPaused: false"},
        {"not an object", "[false, false, false, false]"},
    };
    // Each refused document is tried against the values of the last accepted one, not the previous
    // case.
    for (const auto& c : refused) {
        writePrefs(c.text);
        prefs.reload();
        EXPECT_EQ(prefs.values(), loaded) << c.what << ": no value of a refused document is taken";
    }
    // One failure line for each of the eight cases.
    EXPECT_EQ(count("[WallpaperPrefs] Failed to decode prefs: "), static_cast<int>(std::size(refused)));

    std::filesystem::remove(prefs.prefsURL());
    prefs.reload();
    EXPECT_EQ(prefs.values(), loaded) << "a missing file changes nothing";
    EXPECT_EQ(count("[WallpaperPrefs] Failed"), static_cast<int>(std::size(refused))) << "and logs nothing";
    // Encoding the accepted values and decoding them again gives equal values.
    EXPECT_EQ(WallpaperPrefs::PrefsFile::fromJson(loaded.toJson()), loaded);
}

TEST_F(WallpaperPrefsTest, TheStateFileNamesEveryDisplayAndAnotherProcessHearsOfIt) {
    // Scanning the empty library before the video exists, then again after, makes the entry appear
    // only through the second scan.
    library.scan();
    const std::string id = "5E5E5E5E-0000-4000-8000-00000000005E";
    ASSERT_TRUE(std::filesystem::create_directories(library.videosDir() / id));
    VideoEntry entry{.id = id, .name = "Coral Reef", .filename = "reef.mp4"};
    documents.write("videos/" + id + "/metadata.json", json::writeCompact(entry.toJson()));
    std::filesystem::copy_file(test::clip("reef.mp4", 64, 36, 10, 0.5), library.videosDir() / id / "reef.mp4");
    library.scan();
    ASSERT_TRUE(library.entry(id));

    const auto surface = [](std::uint32_t display, std::optional<std::string> video) {
        return ActiveWallpaper{.displayID = display, .videoID = std::move(video)};
    };
    // Display 2 shows "skyloom-desktop", which is not a library video, so its context state has no
    // name.
    state.installContext(surface(1, id), {1, "11111111-0000-4000-8000-000000000001"});
    state.installContext(surface(2, "skyloom-desktop"), {2, "22222222-0000-4000-8000-000000000002"});
    state.setCurrentVideoID(id);
    WallpaperPrefs prefs(documents.path(), state, library, notifications, log);

    // A listener in another process.
    int ready[2], heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        std::atomic<bool> got{false};
        const auto observation = notifications.observe({WallpaperPrefs::stateChangedNotification},
                                                       [&](const std::string&) { got = true; });
        [[maybe_unused]] auto written = ::write(ready[1], "r", 1);
        // The child waits at most 1000 × 10 ms, or 10 s, for the notification.
        for (int wait = 0; wait < 1000 && !got; ++wait) ::usleep(10'000);
        written = ::write(heard[1], got ? "y" : "n", 1);
        ::_exit(0);
    }
    char byte = 0;
    // Blocking until the child is ready keeps setActive's post from coming before the observer.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    prefs.setActive(true);
    ASSERT_EQ(::read(heard[0], &byte, 1), 1);
    ::waitpid(child, nullptr, 0);
    for (const int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
    EXPECT_EQ(byte, 'y') << "the other process heard \"stateChanged\"";

    const auto file = WallpaperPrefs::StateFile::fromJson(stateFile());
    EXPECT_TRUE(file.isActive);
    EXPECT_EQ(file.currentVideoID, id);
    EXPECT_EQ(file.currentVideoName, "Coral Reef");
    ASSERT_TRUE(file.contexts);
    auto contexts = *file.contexts;
    // Sorted so the comparison does not depend on the order in which the file lists contexts.
    std::ranges::sort(contexts, {}, &WallpaperPrefs::ContextState::displayID);
    EXPECT_EQ(contexts, (std::vector<WallpaperPrefs::ContextState>{{1, id, "Coral Reef"}, {2, "skyloom-desktop", std::nullopt}}));
    EXPECT_EQ(count("[WallpaperPrefs] setActive(true, video: Coral Reef)"), 1);
    const std::string raw = test::readBytes(prefs.stateURL());
    // rfind at position 0 is a prefix test: isActive must come first, then currentVideoID.
    EXPECT_EQ(raw.rfind("{\"isActive\":true,\"currentVideoID\":", 0), 0u) << raw;
    EXPECT_EQ(raw.find("null"), std::string::npos) << "empty values are left out";

    prefs.updateCurrentVideo();
    EXPECT_EQ(count("[WallpaperPrefs] updateCurrentVideo(Coral Reef)"), 1);

    prefs.setActive(false);
    // Inactive, the file holds only isActive, with the video and contexts left out.
    EXPECT_EQ(test::readBytes(prefs.stateURL()), R"({"isActive":false})");
    EXPECT_EQ(count("[WallpaperPrefs] setActive(false, video: nil)"), 1);

    // Active with no surface: an empty list.
    state.tearDownContext({1, "11111111-0000-4000-8000-000000000001"});
    state.tearDownContext({2, "22222222-0000-4000-8000-000000000002"});
    state.setCurrentVideoID(std::nullopt);
    prefs.setActive(true);
    // Active with no surfaces and no current video: the contexts key stays as an empty list, while
    // currentVideoID is left out.
    EXPECT_EQ(test::readBytes(prefs.stateURL()), R"({"isActive":true,"contexts":[]})");
}

}  // namespace
}  // namespace vividra::extension
