// Deploying real videos (made with ffmpeg) into a temporary extension container, and
// registering the extension through fake registration tools written by the tests.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Media/MediaFailure.hpp"
#include "Media/VideoFrames.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/ErrorText.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

// Builds the minimal Wallpaper a deployment reads. The key names the copied file ("42.mp4" for key
// 42). Callers pass a duration of 0.0 for the still-image case, which deploy rejects.
Wallpaper video(std::int64_t key, std::string title = "Aurora", double seconds = 2.0) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = std::move(title);
    wallpaper.durationSeconds = seconds;
    return wallpaper;
}

// Lists a folder's direct children by name, sorted so comparisons do not depend on directory
// order. The error_code overload makes a missing or unreadable folder give an empty list instead
// of throwing.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Json readJson(const fs::path& file) { return json::parse(platform::files::read(file)); }

// A container, a bundle folder, media and a count of "libraryChanged" posts.
class LockScreenServiceTest : public ::testing::Test {
protected:
    // Subscribes to "libraryChanged" and to the test's own "flush" name through one observer and
    // counts them separately. The flush is the barrier posted() waits on.
    LockScreenServiceTest() {
        observation_ = notifications.observe({std::string(extensionLibrary::libraryChanged), "flush"},
                                             [this](const std::string& name) {
                                                 if (name == "flush") ++flushes_;
                                                 else ++posted_;
                                             });
    }

    // Media is made once for the whole suite: a 320x180, 1 s, 24 fps clip and a 64x36 poster.
    // Tests check the probe against these values (duration about 1.0, fps 24, resolution 320x180)
    // and the thumbnail against the poster's 64x36.
    static void SetUpTestSuite() {
        media_ = std::make_unique<test::TempDir>();
        test::makeVideo(media_->path() / "clip.mp4", {.width = 320, .height = 180, .seconds = 1.0, .frameRate = 24});
        test::makeImage(media_->path() / "poster.png", 64, 36, "red");
    }
    static void TearDownTestSuite() { media_.reset(); }

    static fs::path clip() { return media_->path() / "clip.mp4"; }
    static fs::path poster() { return media_->path() / "poster.png"; }

    // The container's Documents folder lives under the test's temp folder. Deployments go into its
    // "videos" subfolder and write skyloom-prefs.json beside it.
    fs::path documents() const { return temp / "Container" / "Documents"; }
    fs::path videos() const { return documents() / "videos"; }
    // Registration looks for this extension folder inside the bundle. Tests create it before
    // expecting the tool to run.
    fs::path extension() const { return temp / "Vividra.app/Contents/Extensions/SkyloomExtension.appex"; }

    // Time is the test's (manual clock and scheduler), or the real one for tools that end
    // by themselves: how long they take then plays no part in the outcome.
    LockScreenService service(bool manualTime = true) {
        // The registration tool is the "pluginkit" script that writeTool puts in temp, so each
        // test controls what registration does.
        LockScreenService::Environment environment{.bundleFolder = temp / "Vividra.app",
                                                   .registrationTool = temp / "pluginkit",
                                                   .clock = &clock,
                                                   .scheduler = &scheduler,
                                                   .notifications = &notifications};
        // Tools that end on their own are timed by the real clock and the main-thread scheduler.
        // The manual ones would never advance without the test moving them.
        if (!manualTime) {
            environment.clock = &platform::SystemClock::shared();
            environment.scheduler = &tasks::MainThreadScheduler::shared();
        }
        return LockScreenService(documents(), environment);
    }

    // Each call builds a new service and waits for the result. Reuse of a folder across calls can
    // only come from what is on disk, not from state kept in a service.
    std::string deploy(const Wallpaper& wallpaper, const fs::path& source, const fs::path& posterFile) {
        LockScreenService lockScreen = service();
        return test::await(lockScreen.deploy(wallpaper, source, posterFile));
    }

    // "libraryChanged" posts so far: every post before the flush has been seen.
    int posted() {
        // Posts "flush" and waits until the observer has counted it. Posts are seen in order, so
        // every earlier "libraryChanged" is already counted when this returns. If the wait times
        // out, the EXPECT records a failure and the count may be short.
        const int expected = flushes_ + 1;
        notifications.post("flush");
        EXPECT_TRUE(test::runUntil([&] { return flushes_.load() >= expected; }));
        return posted_.load();
    }

    // Writes the fake tool as a /bin/sh script at the registrationTool path. owner_all makes it
    // executable, and each call replaces the previous body.
    void writeTool(const std::string& body) const {
        const fs::path path = temp.write("pluginkit", "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }

    test::TempDir temp;
    platform::ManualClock clock{1'000'000'000.0, 50.0};
    platform::ManualScheduler scheduler;
    platform::NotificationCenter notifications{temp / "notify"};

private:
    // Shared by every test in the suite; created in SetUpTestSuite and released in
    // TearDownTestSuite.
    static inline std::unique_ptr<test::TempDir> media_;
    // Atomic because the observer callback updates these counts while the test reads them through
    // runUntil.
    std::atomic<int> posted_{0};
    std::atomic<int> flushes_{0};
    // Declared after the counters and after notifications, so it is destroyed first. The callback
    // therefore cannot run against destroyed counters.
    std::unique_ptr<platform::NotificationCenter::Observation> observation_;
};

}  // namespace

TEST_F(LockScreenServiceTest, DeploysOnceAndReusesTheFolder) {
    const std::string id = deploy(video(42), clip(), poster());
    // The id comes back in canonical form, and the folder under videos is named by it.
    EXPECT_EQ(uuid::canonical(id), id);
    EXPECT_EQ(entries(videos()), std::vector<std::string>{id});
    EXPECT_EQ(entries(videos() / id), (std::vector<std::string>{"42.mp4", "metadata.json", "thumbnail.jpg"}));
    // The source is copied byte for byte, not moved: the clip still exists afterwards.
    EXPECT_EQ(test::readBytes(videos() / id / "42.mp4"), test::readBytes(clip()));
    EXPECT_TRUE(fs::exists(clip()));

    const Json metadata = readJson(videos() / id / "metadata.json");
    // The metadata holds exactly seven keys. An added or dropped key fails here before the field
    // checks.
    EXPECT_EQ(metadata.size(), 7u);
    const auto record = VideoEntry::fromJson(metadata);
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.name, "Aurora");
    EXPECT_EQ(record.filename, "42.mp4");
    EXPECT_NEAR(record.duration, 1.0, 0.1);  // the probe's, not the record's 2 s
    EXPECT_EQ(record.fps, 24.0);
    EXPECT_EQ(record.resolution, (VideoSize{320.0, 180.0}));
    // Worked value: 1,000,000,000 − 978,307,200 = 21,692,800, taken from the manual clock's start.
    EXPECT_EQ(record.dateAdded, 1'000'000'000.0 - 978'307'200.0);
    // The thumbnail is made from the 64x36 poster image, not from a video frame.
    const auto thumbnailSize = jpeg::headerSize(videos() / id / "thumbnail.jpg");
    EXPECT_EQ(thumbnailSize, (videoFrames::Size{64, 36}));

    EXPECT_EQ(posted(), 1);  // counted before the next post: posts close together may arrive as one

    // The first deployment writes the preferences with these exact values.
    EXPECT_EQ(readJson(documents() / "skyloom-prefs.json"),
              json::parse(R"({"userPaused":false,"alwaysPauseDesktop":true,"pauseWhenOccluded":false,)"
                          R"("desktopOccluded":false,"screenSaverIsOurs":true})"));

    // Again, with a new title: the same id; nothing is copied or rewritten.
    const std::string before = platform::files::read(videos() / id / "metadata.json");
    // Same key and same source extension give the same folder. The new title is ignored and the
    // metadata stays byte-identical.
    EXPECT_EQ(deploy(video(42, "Renamed"), clip(), poster()), id);
    EXPECT_EQ(platform::files::read(videos() / id / "metadata.json"), before);
    EXPECT_EQ(entries(videos()), std::vector<std::string>{id});
    // A reuse still posts "libraryChanged", bringing the count to 2.
    EXPECT_EQ(posted(), 2);

    // Another extension is another file: a new folder.
    fs::copy_file(clip(), temp / "clip.mov");
    // Same key but a ".mov" source makes a second folder. Its file keeps the source's extension.
    const std::string other = deploy(video(42), temp / "clip.mov", poster());
    EXPECT_NE(other, id);
    EXPECT_EQ(entries(videos() / other).front(), "42.mov");
}

// What the application deploys is what the extension's library reads: one scan of the
// container lists the folder with its title and rate and reuses its thumbnail.
TEST_F(LockScreenServiceTest, TheExtensionListsADeployedFolderWithItsNameAndRate) {
    const std::string id = deploy(video(42), clip(), poster());
    // A leftover staging folder is planted. The scan must skip it, so only one entry is listed.
    fs::create_directories(videos() / ".staging-left-over");
    extension::ExtensionLog log(temp / "ExtensionLogs", clock);
    extension::VideoLibrary library(documents(), clock, log);
    library.scan();

    // From here on, "entries" names this local vector, hiding the helper function for the rest of
    // the test.
    const auto entries = library.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, id);
    EXPECT_EQ(entries[0].name, "Aurora");
    EXPECT_EQ(entries[0].fps, 24.0);
    EXPECT_EQ(entries[0].resolution, (VideoSize{320.0, 180.0}));
    EXPECT_EQ(library.videoURL(id), videos() / id / "42.mp4");
    EXPECT_EQ(library.generateThumbnail(entries[0]), videos() / id / "thumbnail.jpg");
    EXPECT_FALSE(fs::exists(log.logURL()));  // nothing to report
}

TEST_F(LockScreenServiceTest, AStillImageOrAFileThatIsNoVideoTouchesNothing) {
    // A zero duration is rejected before anything is written: not even the Documents folder
    // appears.
    EXPECT_EQ(test::errorText<MediaFailure>([&] { deploy(video(7, "Still", 0.0), clip(), poster()); }),
              "Choose a video wallpaper for the live lock screen.");
    EXPECT_FALSE(fs::exists(documents()));

    // The probe runs before anything is written.
    const auto corrupt = test::makeCorruptFile(temp / "corrupt.mp4");
    // A file that fails the probe is rejected with this message, and nothing is created or posted.
    EXPECT_EQ(test::errorText<MediaFailure>([&] { deploy(video(7), corrupt, poster()); }),
              "This video cannot be played on this Mac.");
    EXPECT_FALSE(fs::exists(documents()));
    EXPECT_EQ(posted(), 0);
}

TEST_F(LockScreenServiceTest, PreferencesAreWrittenOnlyWhenMissingAndThumbnailsOnlyFromImages) {
    // Existing preferences, even unparsable ones, are left untouched.
    temp.write("Container/Documents/skyloom-prefs.json", "whatever the extension wrote");
    // A missing poster does not fail the deployment; the folder simply has no thumbnail.
    const std::string id = deploy(video(42), clip(), temp / "missing-poster.png");
    EXPECT_EQ(platform::files::read(documents() / "skyloom-prefs.json"), "whatever the extension wrote");
    EXPECT_EQ(entries(videos() / id), (std::vector<std::string>{"42.mp4", "metadata.json"}));

    // Passing the clip as the poster gives no thumbnail, since a thumbnail is made only from an
    // image.
    const std::string notAnImage = deploy(video(44), clip(), clip());
    EXPECT_EQ(entries(videos() / notAnImage), (std::vector<std::string>{"44.mp4", "metadata.json"}));

    // A source without an extension: the name ends with the dot.
    fs::copy_file(clip(), temp / "bare");
    // With no source extension, the file name is the key plus a bare dot: "43.".
    const std::string bare = deploy(video(43), temp / "bare", poster());
    EXPECT_EQ(readJson(videos() / bare / "metadata.json")["filename"], "43.");
    EXPECT_TRUE(fs::is_regular_file(videos() / bare / "43."));
}

TEST_F(LockScreenServiceTest, OnlyGenuineLibraryFoldersAreReused) {
    // Each case spoils the first deployment's folder (or plants a look-alike); the
    // second deployment must then make a folder of its own, leaving the others alone.
    struct SpoilCase {
        const char* name;
        std::function<void(const fs::path& videos, const std::string& id, const fs::path& outside)> spoil;
    };
    // Rewrites the metadata atomically so that only the chosen field changes.
    const auto rewriteMetadata = [](const fs::path& file, const std::function<void(Json&)>& change) {
        Json metadata = readJson(file);
        change(metadata);
        platform::files::writeAtomically(file, json::writeCompact(metadata));
    };
    // Renames the folder without touching the metadata, so the folder name and the recorded id no
    // longer agree unless the metadata is rewritten too.
    const auto moveTo = [](const fs::path& videos, const std::string& id, const std::string& name) {
        fs::rename(videos / id, videos / name);
    };
    const std::vector<SpoilCase> cases{
        {"video file deleted", [](const fs::path& v, const std::string& id, const fs::path&) {
             fs::remove(v / id / "42.mp4");
         }},
        {"metadata lacks fps", [&](const fs::path& v, const std::string& id, const fs::path&) {
             rewriteMetadata(v / id / "metadata.json", [](Json& m) { m.erase("fps"); });
         }},
        {"metadata names another folder", [&](const fs::path& v, const std::string& id, const fs::path&) {
             moveTo(v, id, uuid::random());
         }},
        {"staging folder", [&](const fs::path& v, const std::string& id, const fs::path&) {
             // Folder and id agree here, but both carry the staging name, so the folder must not
             // be taken as a library folder.
             rewriteMetadata(v / id / "metadata.json", [](Json& m) { m["id"] = ".staging-x"; });
             moveTo(v, id, ".staging-x");
         }},
        {"lower-case name", [&](const fs::path& v, const std::string& id, const fs::path&) {
             // Folder and id agree, differing from the deployed id only by letter case.
             std::string lower = id;
             std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
             rewriteMetadata(v / id / "metadata.json", [&](Json& m) { m["id"] = lower; });
             moveTo(v, id, lower);
         }},
        {"video file is a link", [](const fs::path& v, const std::string& id, const fs::path& outside) {
             // The video now lives outside and the library only holds a link to it.
             fs::rename(v / id / "42.mp4", outside / "42.mp4");
             fs::create_symlink(outside / "42.mp4", v / id / "42.mp4");
         }},
        {"folder is a link outside the container", [](const fs::path& v, const std::string& id, const fs::path& outside) {
             fs::rename(v / id, outside / id);
             fs::create_directory_symlink(outside / id, v / id);
         }},
    };
    for (const SpoilCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir outside;
        // Each case starts from an empty container, so the first deployment always makes a new
        // folder.
        fs::remove_all(documents());
        const std::string id = deploy(video(42), clip(), poster());
        c.spoil(videos(), id, outside.path());
        const auto outsideBefore = entries(outside.path());
        const auto library = entries(videos());

        const std::string fresh = deploy(video(42), clip(), poster());
        // The second deployment's id must not match any existing name, including the look-alikes.
        EXPECT_EQ(std::count(library.begin(), library.end(), fresh), 0);
        // Exactly one folder is added; the spoiled one is left in place, not removed or repaired.
        EXPECT_EQ(entries(videos()).size(), library.size() + 1);
        EXPECT_EQ(entries(videos() / fresh), (std::vector<std::string>{"42.mp4", "metadata.json", "thumbnail.jpg"}));
        // Nothing is written through a link into the outside folder.
        EXPECT_EQ(entries(outside.path()), outsideBefore);
    }
}

TEST_F(LockScreenServiceTest, NeverWritesThroughALinkedLibraryFolder) {
    test::TempDir outside;
    fs::create_directories(documents());
    // The videos folder itself is a link to a folder outside the container.
    fs::create_directory_symlink(outside.path(), videos());
    // Deployment throws rather than writing through the link, and it posts nothing.
    EXPECT_THROW(deploy(video(42), clip(), poster()), fs::filesystem_error);
    EXPECT_TRUE(entries(outside.path()).empty());
    EXPECT_EQ(posted(), 0);
}

TEST_F(LockScreenServiceTest, ACancelledDeploymentLeavesNoFolderBehind) {
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call, so the library function throws Cancelled at its first
    // check.
    EXPECT_THROW(extensionLibrary::deploy(documents(), video(42), clip(), poster(), clock, stop.get_token()),
                 platform::Cancelled);
    // The preferences and the library folder stay; the staging folder is gone.
    EXPECT_TRUE(fs::exists(documents() / "skyloom-prefs.json"));
    EXPECT_EQ(entries(videos()), std::vector<std::string>{});

    // The service passes the cancellation through; a later deployment is unaffected.
    LockScreenService lockScreen = service();
    // The same already-stopped token through the service. The call right after it, without a
    // token, still succeeds, and the single post shows the cancelled attempts posted nothing.
    EXPECT_THROW(test::await(lockScreen.deploy(video(42), clip(), poster(), stop.get_token())), platform::Cancelled);
    const std::string id = test::await(lockScreen.deploy(video(42), clip(), poster()));
    EXPECT_EQ(entries(videos()), std::vector<std::string>{id});
    EXPECT_EQ(posted(), 1);
}

// Registration with fake tools.

TEST_F(LockScreenServiceTest, RegistrationOutcomes) {
    // The tool only marks that it ran. With no extension folder, registration fails before
    // launching it.
    writeTool("touch \"$(dirname \"$0\")/ran\"");
    EXPECT_EQ(test::errorText<MediaFailure>([&] {
                  LockScreenService lockScreen = service(false);
                  test::await(lockScreen.registerExtension());
              }),
              "The native wallpaper extension is missing. Reinstall Vividra.");
    EXPECT_FALSE(fs::exists(temp / "ran"));

    fs::create_directories(extension());
    struct ToolCase {
        const char* body;
        const char* failure;  // nullptr: success
    };
    for (const ToolCase& c : {
             // Success case: the tool records its arguments, and its stderr warning is ignored
             // because it exits 0.
             ToolCase{"echo \"$@\" >> \"$(dirname \"$0\")/arguments\"; echo warning >&2; exit 0", nullptr},
             ToolCase{"printf boom >&2; exit 1", "macOS could not register the wallpaper extension. boom"},
             ToolCase{"exit 2", "macOS could not register the wallpaper extension. "},
             ToolCase{"printf 'caf\\303\\251 \\377' >&2; kill -9 $$",
                      "macOS could not register the wallpaper extension. caf\xC3\xA9 \xEF\xBF\xBD"},
         }) {
        SCOPED_TRACE(c.body);
        writeTool(c.body);
        LockScreenService lockScreen = service(false);
        if (c.failure) {
            EXPECT_EQ(test::errorText<MediaFailure>([&] { test::await(lockScreen.registerExtension()); }), c.failure);
        } else {
            test::await(lockScreen.registerExtension());
        }
    }
    // Only the success case appends arguments, so the file holds one line: "-a" and the extension
    // path.
    EXPECT_EQ(platform::files::read(temp / "arguments"), "-a " + extension().string() + "\n");

    // A tool that cannot be started: the launch error, unchanged.
    fs::remove(temp / "pluginkit");
    LockScreenService lockScreen = service(false);
    // A missing tool surfaces as std::system_error, not as a MediaFailure.
    EXPECT_THROW(test::await(lockScreen.registerExtension()), std::system_error);
}

namespace {

// The pid a fake tool wrote, once it has written it.
pid_t toolPid(const fs::path& file) {
    // Waits for a non-empty file, since the shell may create it before writing. If the wait times
    // out, the read or the stoi can still fail after the EXPECT.
    EXPECT_TRUE(test::runUntil([&] { return fs::exists(file) && fs::file_size(file) > 0; }));
    return std::stoi(platform::files::read(file));
}

}  // namespace

TEST_F(LockScreenServiceTest, ARegistrationThatNeverEndsIsEndedAfterItsTimeLimit) {
    fs::create_directories(extension());
    // The shell writes its pid and then execs sleep. exec keeps the pid, so the recorded pid is
    // the sleep that must later be ended.
    writeTool("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
    LockScreenService lockScreen = service();
    bool finished = false;
    std::exception_ptr error;
    // Drives the registration and records when it finished and what it threw. The driver is kept
    // alive until the end of the test.
    [[maybe_unused]] auto driver = test::collect(lockScreen.registerExtension(), &finished, &error);
    const pid_t pid = toolPid(temp / "pid");
    // Time moves only when the test moves it: pause by pause, both clocks together.
    int pauses = 0;
    // Each pause waits until the service has scheduled something, then moves both clocks by 100
    // ms. The cap of 400 pauses allows 40 simulated seconds.
    while (!finished && pauses < 400) {
        ASSERT_TRUE(test::runUntil([&] { return finished || scheduler.pending() > 0; }));
        if (finished) break;
        clock.advance(0.1);
        scheduler.advance(std::chrono::milliseconds(100));
        ++pauses;
    }
    ASSERT_TRUE(finished);
    // The first look later than 15 s after the launch.
    EXPECT_GE(pauses, 150);
    EXPECT_LE(pauses, 152);
    EXPECT_EQ(test::exceptionText(error),
              "macOS wallpaper registration did not finish. Open Vividra from Applications, then try again.");
    // The tool was asked to end.
    EXPECT_TRUE(test::runUntil([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(LockScreenServiceTest, CancellingARegistrationEndsTheTool) {
    fs::create_directories(extension());
    writeTool("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 600");
    LockScreenService lockScreen = service();
    std::stop_source stop;
    bool finished = false;
    std::exception_ptr error;
    [[maybe_unused]] auto driver = test::collect(lockScreen.registerExtension(stop.get_token()), &finished, &error);
    const pid_t pid = toolPid(temp / "pid");
    // Waits until the registration has scheduled its time check, so the stop reaches a tool that
    // is already running.
    ASSERT_TRUE(test::runUntil([&] { return scheduler.pending() > 0; }));
    stop.request_stop();
    ASSERT_TRUE(test::runUntil([&] { return finished; }));
    // Cancellation reaches the caller as Cancelled, not as the time-limit failure.
    EXPECT_THROW(std::rethrow_exception(error), platform::Cancelled);
    // The tool's process also ends once the registration is cancelled.
    EXPECT_TRUE(test::runUntil([&] { return ::kill(pid, 0) != 0; }));
}
