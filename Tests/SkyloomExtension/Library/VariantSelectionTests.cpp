// The variant rule as a table, the library's file for a level (a variant that is a link out
// of the library never handed out), updating variants, and the renderer's selector under
// the current level.
#include <gtest/gtest.h>

#include <fstream>

#include "SkyloomExtension/Library/VariantSelection.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

// Builds a variant with the given frame rate and file name; every variant gets the same 640 by 360
// size, so only rate and order can decide a choice below.
VideoVariant at(std::int64_t fps, std::string name) { return {std::move(name), fps, {640, 360}}; }

// Read from the rows: full takes the highest rate if it reaches the source rate (first of equal
// rates), else the main file; reduced takes the highest rate below the source (first of equal
// rates), else the lowest; minimal takes the lowest (last of equal rates); paused always plays the
// main file.
TEST(VariantSelectionTest, EachLevelTakesItsVariantByFrameRate) {
    struct Case {
        std::int64_t source;
        // Listing order matters: ties between equal rates are settled by position, as the 30a/30b
        // and 15a/15b rows show.
        std::vector<VideoVariant> variants;
        // The file name chosen for full, reduced, minimal, paused; "" for the main file.
        std::array<const char*, 4> chosen;
    };
    // Example: source 60 with 30, 60 and 24 gives full 60 (reaches 60), reduced 30 (highest below
    // 60), minimal 24 (lowest); source 120 gives full the main file because 60 never reaches 120.
    const Case cases[] = {
        {60, {at(30, "30"), at(60, "60"), at(24, "24")}, {"60", "30", "24", ""}},
        {120, {at(60, "60"), at(30, "30")}, {"", "60", "30", ""}},
        {24, {at(30, "30"), at(60, "60")}, {"60", "30", "30", ""}},
        {30, {at(30, "30a"), at(30, "30b"), at(15, "15")}, {"30a", "15", "15", ""}},
        {30, {at(15, "15a"), at(60, "60"), at(15, "15b")}, {"60", "15a", "15b", ""}},
        {30, {}, {"", "", "", ""}},
        {0, {at(24, "24"), at(48, "48")}, {"48", "24", "24", ""}},  // none below 0: the last
    };
    // Same order as each row's chosen array, so index 0 is full and index 3 is paused.
    const PlaybackPolicy levels[] = {PlaybackPolicy::full, PlaybackPolicy::reduced, PlaybackPolicy::minimal,
                                     PlaybackPolicy::paused};
    for (const auto& c : cases) {
        for (int level = 0; level < 4; ++level) {
            // An empty optional stands for the main file and is compared as the empty string.
            const auto chosen = VariantSelection::variant(levels[level], c.source, c.variants);
            EXPECT_EQ(chosen ? chosen->filename : "", c.chosen[static_cast<std::size_t>(level)])
                << "source " << c.source << " at " << levels[level].name();
        }
    }
    struct Rate {
        double fps;
        std::int64_t source;
    };
    // The source rate rounds half away from zero (2.5 to 3, -2.5 to -3); infinity, NaN and a value
    // too large for a 64-bit integer all give 0.
    const Rate rates[] = {{29.97, 30}, {23.976, 24}, {59.94, 60}, {2.5, 3}, {-2.5, -3}, {0, 0},
                          {std::numeric_limits<double>::infinity(), 0}, {std::nan(""), 0}, {1e300, 0}};
    for (const auto& rate : rates) EXPECT_EQ(VariantSelection::sourceRate(rate.fps), rate.source) << rate.fps;
}

// One entry deployed on disk with a main file and two variants, so every level has a real file to
// resolve to.
class VariantLibraryTest : public ::testing::Test {
protected:
    VariantLibraryTest() {
        // The first scan runs on an empty container; the second, after the entry folder is filled,
        // is the one that lists it.
        library.scan();
        fs::create_directories(library.videosDir() / id);
        // An fps of 29.97 makes the source rate 30, so the 30 variant reaches it at full and the
        // 15 variant is the one below it.
        VideoEntry entry{.id = id, .name = "Dunes", .filename = "dunes.mp4", .fps = 29.97,
                         .variants = std::vector<VideoVariant>{at(30, "dunes-30.mp4"), at(15, "dunes-15.mp4")}};
        documents.write("videos/" + id + "/metadata.json", json::writeCompact(entry.toJson()));
        // All three names are copies of one generated clip; selection looks only at the recorded
        // rates, not at the files' content.
        for (const char* name : {"dunes.mp4", "dunes-30.mp4", "dunes-15.mp4"})
            fs::copy_file(test::clip("dunes.mp4", 64, 36, 10, 0.5), library.videosDir() / id / name);
        library.scan();
    }
    fs::path file(const std::string& name) const { return library.videosDir() / id / name; }

    // Members initialise in declaration order: the scheduler before the clock built on it, and the
    // documents folder before the log and library that use its path.
    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
    VideoLibrary library{documents.path(), clock, log};
    const std::string id = "AB12CD34-0000-4000-8000-00000000AB12";
};

TEST_F(VariantLibraryTest, TheFileForALevelIsAVariantInsideTheLibraryOrTheMainFile) {
    // Full: 30 is the highest variant rate and is at least the source rate of 30.
    EXPECT_EQ(library.bestVariantURL(id, PlaybackPolicy::full), file("dunes-30.mp4")) << "29.97 is 30: 30 reaches it";
    // Reduced: 15 is the only rate below 30.
    EXPECT_EQ(library.bestVariantURL(id, PlaybackPolicy::reduced), file("dunes-15.mp4"));
    EXPECT_EQ(library.bestVariantURL(id, PlaybackPolicy::minimal), file("dunes-15.mp4"));
    EXPECT_EQ(library.bestVariantURL(id, PlaybackPolicy::paused), file("dunes.mp4"));
    EXPECT_EQ(library.bestVariantURL("00000000-0000-4000-8000-000000000000", PlaybackPolicy::full), std::nullopt);
    // Joins the name with the entry folder without checking that the file exists.
    EXPECT_EQ(library.variantURL(id, at(10, "not-there.mp4")), file("not-there.mp4"));

    // A variant that is a link out of the library: every level plays the main file.
    const auto outside = documents.write("outside/secret.mp4", "not a wallpaper");
    // Both variants become links leaving the library, one to a file and one to a folder.
    fs::remove(file("dunes-15.mp4"));
    fs::remove(file("dunes-30.mp4"));
    fs::create_symlink(outside, file("dunes-15.mp4"));
    fs::create_symlink(documents / "outside", file("dunes-30.mp4"));
    // Every level now falls back to the main file, so a linked variant is never handed out.
    for (const PlaybackPolicy level : {PlaybackPolicy::full, PlaybackPolicy::reduced, PlaybackPolicy::minimal, PlaybackPolicy::paused})
        EXPECT_EQ(library.bestVariantURL(id, level), file("dunes.mp4")) << level.name();

    // Names that are not one safe component are refused whole; an empty list plays the main file.
    for (const char* name : {"../../outside/secret.mp4", "a/b.mp4", "..", ""}) {
        // One unsafe name in the list refuses the whole update: the two recorded variants stay,
        // with dunes-30 still first.
        library.updateVariants(id, {at(12, "fine.mp4"), at(10, name)});
        EXPECT_EQ(library.entry(id)->variants->size(), 2u) << name;
        EXPECT_EQ(library.entry(id)->variants->front().filename, "dunes-30.mp4") << name;
    }
    // An empty list is accepted and written as an empty array to both the entry's metadata and the
    // index.
    library.updateVariants(id, {});
    EXPECT_EQ(json::parse(test::readBytes(file("metadata.json")))["variants"], Json::array());
    EXPECT_EQ(json::parse(test::readBytes(library.indexURL()))[0]["variants"], Json::array());
    for (const PlaybackPolicy level : {PlaybackPolicy::full, PlaybackPolicy::reduced, PlaybackPolicy::minimal})
        EXPECT_EQ(library.bestVariantURL(id, level), file("dunes.mp4")) << level.name();
}

TEST_F(VariantLibraryTest, TheSelectorAsksTheLibraryUnderTheCurrentLevel) {
    platform::MemoryUserDefaults defaults;
    WallpaperState state(defaults, log);
    platform::NotificationCenter notifications(documents / "notify");
    WallpaperPrefs prefs(documents.path(), state, library, notifications, log);
    auto power = std::make_shared<platform::FakePowerSources>();
    auto thermal = std::make_shared<platform::FakeThermalSensors>();
    // Built on fakes and the test's manual scheduler, so thermal changes reach the monitor only
    // when the scheduler advances.
    auto monitor = PowerMonitor::make({.powerSources = power,
                                       .backlight = std::make_shared<platform::FakeBacklight>(),
                                       .thermal = thermal,
                                       .gameMode = std::make_shared<platform::FakeGameMode>(),
                                       .scheduler = &scheduler,
                                       .log = &log});
    monitor->startMonitoring();
    const VariantSelectorSources sources{&state, &prefs, monitor.get(), &library};
    const fs::path fallback = documents / "fallback.mp4";

    // With no chosen id or an id the library lacks, the selector answers the fallback path.
    EXPECT_EQ(makeVariantSelector(std::nullopt, fallback, sources)(), fallback) << "no choice";
    EXPECT_EQ(makeVariantSelector("00000000-0000-4000-8000-000000000000", fallback, sources)(), fallback) << "no entry";
    // The selector is made once and asks again on each call, so its answer follows the current
    // level and prefs.
    const auto selector = makeVariantSelector(id, fallback, sources);
    EXPECT_EQ(selector(), file("dunes-30.mp4")) << "full";
    thermal->set(platform::ThermalState::fair);
    // Advancing one check interval lets the monitor read the new thermal state; the wait below
    // covers it being applied asynchronously.
    scheduler.advance(PowerMonitor::checkInterval);
    ASSERT_TRUE(test::eventually([&] { return monitor->currentState().thermalState == platform::ThermalState::fair; }));
    // A fair thermal state lowers playback to reduced, which picks the 15 variant.
    EXPECT_EQ(selector(), file("dunes-15.mp4")) << "reduced";
    documents.write(WallpaperPrefs::prefsFilename,
                    R"({"userPaused":true,"alwaysPauseDesktop":false,"pauseWhenOccluded":false,"desktopOccluded":false})");
    // Reloading picks up the user pause from disk; paused plays the main file, not the fallback.
    prefs.reload();
    EXPECT_EQ(selector(), file("dunes.mp4")) << "paused by the user: the main file";
}

}  // namespace
}  // namespace vividra::extension
