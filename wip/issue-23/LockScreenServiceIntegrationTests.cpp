// Deploying real videos (made with ffmpeg) into a temporary extension container, and
// registering the extension through fake registration tools written by the tests.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/MediaStore/MediaFailure.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/TestMedia.hpp"
#include "Support/ErrorText.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

// The tests pass 0.0 seconds to get the service's non-video rejection; every other call keeps the
// 2 s default.
Wallpaper video(std::int64_t key, std::string title = "Aurora", double seconds = 2.0) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = std::move(title);
    wallpaper.durationSeconds = seconds;
    return wallpaper;
}

// A missing folder gives an empty list, because the error_code overload records the failure
// instead of throwing. Names are sorted so the tests can compare whole vectors.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A container, media and a count of "libraryChanged" posts.
class LockScreenServiceTest : public ::testing::Test {
protected:
    LockScreenServiceTest() {
        // Library-changed posts and "flush" posts are counted apart. posted() sends a flush and
        // waits for it, so the count it reads covers the posts delivered before that marker.
        observation_ = notifications.observe({std::string(LockScreenService::libraryChanged), "flush"},
                                             [this](const std::string& name) {
                                                 if (name == "flush") ++flushes_;
                                                 else ++posted_;
                                             });
    }

    // Made once per suite and shared by all tests: a 1 s, 24 fps, 320×180 clip and a 64×36 red
    // poster. DeploysOnceAndReusesTheFolder checks these same numbers in the metadata.
    static void SetUpTestSuite() {
        media_ = std::make_unique<test::TempDir>();
        test::makeVideo(media_->path() / "clip.mp4", {.width = 320, .height = 180, .seconds = 1.0, .frameRate = 24});
        test::makeImage(media_->path() / "poster.png", 64, 36, "red");
    }
    static void TearDownTestSuite() { media_.reset(); }

    static fs::path clip() { return media_->path() / "clip.mp4"; }
    static fs::path poster() { return media_->path() / "poster.png"; }

    // The service is rooted at the container's Documents folder, and its library folder is
    // "videos" below it.
    fs::path documents() const { return temp / "Container" / "Documents"; }
    fs::path videos() const { return documents() / "videos"; }

    // Every service shares the fixture's manual clock, scheduler and notification center. Time
    // moves only when a test advances them, and posts from any instance reach the counters.
    LockScreenService::Environment environment() {
        return LockScreenService::Environment{.bundleFolder = temp / "Vividra.app",
                                              .registrationTool = temp / "pluginkit",
                                              .clock = &clock,
                                              .scheduler = &scheduler,
                                              .notifications = &notifications};
    }
    // Each call builds a new instance, so a second deploy can only find the first one's folder on
    // disk, not in one instance's state.
    LockScreenService service() { return LockScreenService(documents(), environment()); }

    std::string deploy(const Wallpaper& wallpaper, const fs::path& source, const fs::path& posterFile) {
        LockScreenService lockScreen = service();
        return test::await(lockScreen.deploy(wallpaper, source, posterFile));
    }

    // Waits for one more flush than has been seen so far. If it never arrives, the EXPECT marks
    // the test failed and the count is returned anyway.
    int posted() {
        const int expected = flushes_ + 1;
        notifications.post("flush");
        EXPECT_TRUE(test::runUntil([&] { return flushes_.load() >= expected; }));
        return posted_.load();
    }

    // Declared before notifications, so the folder exists when the center is built at temp /
    // "notify", and the center is destroyed first.
    test::TempDir temp;
    // Starts at 1'000'000'000 s. The metadata's dateAdded is expected to be this minus
    // 978'307'200, that is 21'692'800.
    platform::ManualClock clock{1'000'000'000.0};
    platform::ManualScheduler scheduler;
    platform::NotificationCenter notifications{temp / "notify"};

private:
    static inline std::unique_ptr<test::TempDir> media_;
    std::atomic<int> posted_{0};
    std::atomic<int> flushes_{0};
    // Declared after notifications, so the observation ends before the center is destroyed.
    std::unique_ptr<platform::NotificationCenter::Observation> observation_;
};

}  // namespace

TEST_F(LockScreenServiceTest, DeploysOnceAndReusesTheFolder) {
    const std::string id = deploy(video(42), clip(), poster());
    // The returned id must already be in canonical UUID form.
    EXPECT_EQ(uuid::canonical(id), id);
    EXPECT_EQ(entries(videos()), std::vector<std::string>{id});
    // The folder is named by the id and holds the video, named by key plus source extension, next
    // to its metadata and thumbnail.
    EXPECT_EQ(entries(videos() / id), (std::vector<std::string>{"42.mp4", "metadata.json", "thumbnail.jpg"}));
    EXPECT_EQ(test::readBytes(videos() / id / "42.mp4"), test::readBytes(clip()));
    // The source is copied, not moved.
    EXPECT_TRUE(fs::exists(clip()));

    const Json metadata = json::parse(platform::files::read(videos() / id / "metadata.json"));
    // Exactly seven fields; an extra or missing key fails here before the typed checks.
    EXPECT_EQ(metadata.size(), 7u);
    const auto record = LockScreenService::Metadata::fromJson(metadata);
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.name, "Aurora");
    EXPECT_EQ(record.filename, "42.mp4");
    EXPECT_NEAR(record.duration, 1.0, 0.1);
    EXPECT_EQ(record.fps, 24.0);
    EXPECT_EQ(record.width, 320.0);
    EXPECT_EQ(record.height, 180.0);
    EXPECT_EQ(record.dateAdded, 1'000'000'000.0 - 978'307'200.0);
    const std::string thumbnail = test::readBytes(videos() / id / "thumbnail.jpg");
    // The PNG poster must come out as JPEG data.
    EXPECT_TRUE(thumbnail.starts_with("\xFF\xD8\xFF"));

    // The first deploy writes these default preferences.
    EXPECT_EQ(json::parse(platform::files::read(documents() / "skyloom-prefs.json")),
              json::parse(R"({"userPaused":false,"alwaysPauseDesktop":true,"pauseWhenOccluded":false,)"
                          R"("desktopOccluded":false,"screenSaverIsOurs":true})"));

    // Again, with a new title: the same id; nothing is rewritten.
    const std::string before = platform::files::read(videos() / id / "metadata.json");
    // Same key and same source extension give the same id even with a new title, and the metadata
    // stays byte-for-byte unchanged.
    EXPECT_EQ(deploy(video(42, "Renamed"), clip(), poster()), id);
    EXPECT_EQ(platform::files::read(videos() / id / "metadata.json"), before);
    EXPECT_EQ(entries(videos()), std::vector<std::string>{id});
    // Two posts: the reusing deploy posts a library change too.
    EXPECT_EQ(posted(), 2);

    // Another extension is another file: a new folder.
    fs::copy_file(clip(), temp / "clip.mov");
    // Same key but a .mov source is a different file, so a new folder holding 42.mov is made.
    const std::string other = deploy(video(42), temp / "clip.mov", poster());
    EXPECT_NE(other, id);
    EXPECT_EQ(entries(videos() / other).front(), "42.mov");
}

TEST_F(LockScreenServiceTest, NotAVideoTouchesNothing) {
    EXPECT_EQ(test::errorText<MediaFailure>([&] { deploy(video(7, "Still", 0.0), clip(), poster()); }),
              "Choose a video wallpaper for the live lock screen.");
    // Rejected before the Documents folder is even created.
    EXPECT_FALSE(fs::exists(documents()));
    EXPECT_EQ(posted(), 0);

    // A file that is no video fails in the probe, before anything is written.
    const auto corrupt = test::makeCorruptFile(temp / "corrupt.mp4");
    // Passes the duration check but fails in the probe.
    EXPECT_THROW(deploy(video(7), corrupt, poster()), MediaFailure);
    EXPECT_FALSE(fs::exists(videos()));
}

TEST_F(LockScreenServiceTest, PreferencesAreWrittenOnlyWhenMissing) {
    // Content that is not JSON shows the existing file is kept as-is, not parsed or merged.
    temp.write("Container/Documents/skyloom-prefs.json", "whatever the extension wrote");
    // A poster that does not exist still lets the deploy succeed.
    const std::string id = deploy(video(42), clip(), temp / "missing-poster.png");
    EXPECT_EQ(platform::files::read(documents() / "skyloom-prefs.json"), "whatever the extension wrote");
    // An unreadable poster leaves out the thumbnail only.
    EXPECT_EQ(entries(videos() / id), (std::vector<std::string>{"42.mp4", "metadata.json"}));

    // A source without an extension: the name ends with the dot.
    fs::copy_file(clip(), temp / "bare");
    const std::string bare = deploy(video(43), temp / "bare", poster());
    // An empty extension keeps the dot: key 43 gives "43.".
    EXPECT_TRUE(fs::exists(videos() / bare / "43."));
}

TEST_F(LockScreenServiceTest, OnlyGenuineLibraryFoldersAreReused) {
    const std::string id = deploy(video(42), clip(), poster());
    const fs::path original = videos() / id;

    // Copies that must never be taken for the video: metadata naming another folder's id,
    // a staging folder, a lower-case name, a folder whose video file is gone, a link.
    const std::string foreign = uuid::random();
    // A recursive copy keeps the metadata's id pointing at the original folder, so the folder name
    // and its id disagree.
    fs::copy(original, videos() / foreign, fs::copy_options::recursive);
    fs::copy(original, videos() / (".staging-" + uuid::random()), fs::copy_options::recursive);
    std::string lower = uuid::random();
    // A lower-case UUID is not canonical, so this copy is not taken as a library folder.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    fs::copy(original, videos() / lower, fs::copy_options::recursive);
    // With its video file gone, the genuine folder no longer qualifies either.
    fs::remove(original / "42.mp4");
    test::TempDir outside;
    fs::copy(videos() / foreign, outside.path() / "video", fs::copy_options::recursive);
    const std::string linked = uuid::random();
    // The linked copy's metadata id is rewritten to match its link name, so only the link itself
    // disqualifies it.
    platform::files::writeAtomically(outside.path() / "video" / "metadata.json",
                                     json::writeCompact(json::parse(platform::files::read(
                                         outside.path() / "video" / "metadata.json")).update({{"id", linked}})));
    fs::create_directory_symlink(outside.path() / "video", videos() / linked);

    // No candidate is left, so a new folder must be created.
    const std::string fresh = deploy(video(42), clip(), poster());
    EXPECT_NE(fresh, id);
    EXPECT_NE(fresh, foreign);
    EXPECT_NE(fresh, linked);
    EXPECT_EQ(uuid::canonical(fresh), fresh);
    // Nothing was written through the link into the outside folder.
    EXPECT_EQ(entries(outside.path() / "video"), (std::vector<std::string>{"42.mp4", "metadata.json", "thumbnail.jpg"}));
}

TEST_F(LockScreenServiceTest, NeverWritesThroughALinkedLibraryFolder) {
    test::TempDir outside;
    fs::create_directories(documents());
    // The library folder itself is a link pointing outside the container.
    fs::create_directory_symlink(outside.path(), videos());
    // The deploy must fail with a filesystem error, write nothing outside and post nothing.
    EXPECT_THROW(deploy(video(42), clip(), poster()), fs::filesystem_error);
    EXPECT_TRUE(entries(outside.path()).empty());
    EXPECT_EQ(posted(), 0);
}

TEST_F(LockScreenServiceTest, CancellingLeavesNoFolderBehind) {
    std::stop_source stop;
    LockScreenService lockScreen = service();
    // The token is passed in, and stop is requested right after starting, before the task is
    // awaited.
    auto deploying = lockScreen.deploy(video(42), clip(), poster(), stop.get_token());
    stop.request_stop();
    EXPECT_THROW(test::await(std::move(deploying)), platform::Cancelled);
    // The worker may still be finishing: wait until it has cleaned up after itself.
    EXPECT_TRUE(test::runUntil([&] {
        const auto names = entries(videos());
        return std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with(".staging-"); });
    }));
}

// Registration with fake tools.

namespace {

// Awaits `task` and records its end and its error.
QCoro::Task<void> collect(QCoro::Task<void> task, bool* finished, std::exception_ptr* error) {
    // Catching everything means the collecting coroutine never throws. finished is set after error
    // is stored, so a reader that sees finished can read error.
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
}

void writeTool(const test::TempDir& temp, const std::string& body) {
    // Writes the script at the path the environment gives as registrationTool.
    const fs::path path = temp.write("pluginkit", "#!/bin/sh\n" + body + "\n");
    // owner_all replaces every other permission bit, leaving the script runnable by its owner
    // only.
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

TEST_F(LockScreenServiceTest, RegistrationOutcomes) {
    // With no extension bundle in the app folder, registration fails before the tool runs.
    EXPECT_EQ(test::errorText<MediaFailure>([&] {
                  LockScreenService lockScreen = service();
                  test::await(lockScreen.registerExtension());
              }),
              "The native wallpaper extension is missing. Reinstall Vividra.");

    fs::create_directories(temp / "Vividra.app/Contents/Extensions/SkyloomExtension.appex");
    // Records the first two arguments, writes to stderr and exits 0, so stderr output on success
    // must not cause a failure.
    writeTool(temp, "echo \"$1 $2\" > \"$(dirname \"$0\")/arguments\"; echo warning >&2; exit 0");
    LockScreenService first = service();
    test::await(first.registerExtension());
    // The tool must get "-a" and the bundle's full path.
    EXPECT_EQ(platform::files::read(temp / "arguments"),
              "-a " + (temp / "Vividra.app/Contents/Extensions/SkyloomExtension.appex").string() + "\n");

    // Exit 1 with "boom" on stderr: the failure message ends with the tool's stderr text.
    writeTool(temp, "printf boom >&2; exit 1");
    EXPECT_EQ(test::errorText<MediaFailure>([&] {
                  LockScreenService lockScreen = service();
                  test::await(lockScreen.registerExtension());
              }),
              "macOS could not register the wallpaper extension. boom");
    writeTool(temp, "exit 2");
    EXPECT_EQ(test::errorText<MediaFailure>([&] {
                  LockScreenService lockScreen = service();
                  test::await(lockScreen.registerExtension());
              }),
              "macOS could not register the wallpaper extension. ");
}

TEST_F(LockScreenServiceTest, ARegistrationThatNeverEndsIsTerminatedAfterItsTimeLimit) {
    fs::create_directories(temp / "Vividra.app/Contents/Extensions/SkyloomExtension.appex");
    // exec keeps the same process, so the recorded pid is that of the sleeping process.
    writeTool(temp, "echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
    LockScreenService lockScreen = service();
    auto registering = lockScreen.registerExtension();
    // Time moves only when the test moves it: poll by poll, both clocks together.
    int polls = 0;
    bool finished = false;
    std::exception_ptr error;
    // Keeping the driver alive keeps the collecting coroutine alive while the loop below runs.
    [[maybe_unused]] auto driver = collect(std::move(registering), &finished, &error);
    // The cap of 400 polls is 40 s of test time, well past the expected limit.
    while (!finished && polls < 400) {
        // Advances only once the service has a timer pending, so each step triggers exactly one
        // poll.
        ASSERT_TRUE(test::runUntil([&] { return finished || scheduler.pending() > 0; }));
        if (finished) break;
        clock.advance(0.1);
        scheduler.advance(std::chrono::milliseconds(100));
        ++polls;
    }
    ASSERT_TRUE(finished);
    // The first poll later than 15 s after the launch.
    EXPECT_GE(polls, 150);
    EXPECT_LE(polls, 152);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "macOS wallpaper registration did not finish. Open Vividra from Applications, then try again.");
    }
    // The tool was asked to end.
    const pid_t pid = std::stoi(platform::files::read(temp / "pid"));
    // Signal 0 only checks that the process exists; this waits until the sleeping tool is gone.
    EXPECT_TRUE(test::runUntil([&] { return ::kill(pid, 0) != 0; }));
}
