// The extension's video library on a fixture container: what one scan keeps, repairs,
// prunes and quarantines, the legacy migration under concurrent scans, adding, removing,
// metadata updates and thumbnails of real (generated) videos.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Media/VideoFrames.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Library/PathSafety.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;
namespace fs = std::filesystem;
using extension::ExtensionLog;
using extension::VideoLibrary;

namespace {

// The library decodes no video but for thumbnails: elsewhere a video is any file with a
// video's name, and fixtures copy this one where they need one.
const fs::path& clip() {
    // Function-local statics make one folder and one file for the whole test binary, kept until
    // exit.
    static const test::TempDir folder;
    static const fs::path file = folder.write("clip.mp4", "the bytes of a video");
    return file;
}

// The manual clock stands 1000 seconds past this base, which is why repaired, migrated and added
// entries get a dateAdded of 1000.
constexpr double seconds2001 = 978'307'200.0;

// UUID folder names of the fixtures.
const std::string good = "11111111-1111-4111-8111-111111111111";
// Each id names one fixture role in the single-scan test: a second deployed entry, metadata
// without its video, a video without metadata, metadata naming another folder, a video linked out
// of the library and a folder holding only a thumbnail.
const std::string second = "22222222-2222-4222-8222-222222222222";
const std::string orphan = "33333333-3333-4333-8333-333333333333";
const std::string bare = "44444444-4444-4444-8444-444444444444";
const std::string foreign = "55555555-5555-4555-8555-555555555555";
const std::string escaping = "66666666-6666-4666-8666-666666666666";
const std::string thumbOnly = "77777777-7777-4777-8777-777777777777";

// Sorted file names of a folder; the error code turns a missing folder into an empty list instead
// of an exception.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) result.push_back(entry.path().filename().string());
    std::ranges::sort(result);
    return result;
}

std::vector<std::string> ids(const std::vector<VideoEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.id);
    return result;
}

class VideoLibraryTest : public ::testing::Test {
protected:
    fs::path documents() const { return temp / "Documents"; }
    fs::path videos() const { return documents() / "videos"; }

    // Defaults give a deployable record with every field set, so a repaired or added entry, which
    // lacks duration, fps and resolution, compares unequal to it.
    VideoEntry entry(const std::string& id, double dateAdded = 10, std::string filename = "42.mp4") const {
        return VideoEntry{.id = id,
                          .name = "Aurora",
                          .filename = std::move(filename),
                          .duration = 2,
                          .fps = 30,
                          .resolution = {64, 36},
                          .dateAdded = dateAdded};
    }

    // An entry folder as the application deploys it: the video and its metadata.
    void deployed(const VideoEntry& record, const std::optional<Json>& metadata = std::nullopt) const {
        fs::create_directories(videos() / record.id);
        // Overwriting lets a loop redeploy the same entry after its folder was removed or changed.
        fs::copy_file(clip(), videos() / record.id / record.filename, fs::copy_options::overwrite_existing);
        writeMetadata(record.id, metadata ? *metadata : record.toJson());
    }
    void writeMetadata(const std::string& folder, const Json& metadata) const {
        fs::create_directories(videos() / folder);
        // Written without the video, so a test can plant metadata that names a file that is not
        // there.
        platform::files::writeAtomically(videos() / folder / "metadata.json", json::writeCompact(metadata));
    }
    Json readJson(const fs::path& file) const { return json::parse(platform::files::read(file)); }
    // Returns each log line with everything up to and including the first "] " removed, so lines
    // compare without their time stamp; no log file yet gives an empty list.
    std::vector<std::string> logLines() const {
        std::vector<std::string> result;
        std::error_code error;
        if (!fs::exists(log.logURL(), error)) return result;
        std::istringstream in(platform::files::read(log.logURL()));
        for (std::string line; std::getline(in, line);) result.push_back(line.substr(line.find("] ") + 2));
        return result;
    }
    bool logged(const std::string& line) const { return std::ranges::count(logLines(), line) > 0; }

    // Declared before the log and library, which are built from paths inside it.
    test::TempDir temp;
    platform::ManualClock clock{seconds2001 + 1000.0};
    ExtensionLog log{temp / "Logs", clock};
    VideoLibrary library{documents(), clock, log};
};

}  // namespace

TEST(PathSafetyTest, EntryIDsComponentsAndContainment) {
    using namespace extension::PathSafety;
    // Lower-case hex is a valid id here; the quarantine case further down fails for another
    // reason, a metadata id differing from its folder name.
    for (const std::string_view id : {"11111111-1111-4111-8111-111111111111", "abcdefab-cdef-abcd-efab-cdefabcdefab"}) {
        EXPECT_TRUE(isValidEntryID(id)) << id;
    }
    // Rejected: empty, a parent reference, too short, one digit short, an underscore for a dash, a
    // non-hex letter and a trailing slash.
    for (const std::string_view id : {"", "..", "short", "11111111-1111-4111-8111-11111111111", "11111111_1111-4111-8111-111111111111",
                                      "1111111g-1111-4111-8111-111111111111", "11111111-1111-4111-8111-111111111111/"}) {
        EXPECT_FALSE(isValidEntryID(id)) << id;
    }
    // A single component may contain spaces, a leading dot, non-ASCII text or a tilde.
    for (const std::string_view name : {"42.mp4", "My Clip.mov", ".hidden.m4v", "…unicode ✓.mp4", "~"}) {
        EXPECT_TRUE(isSafeComponent(name)) << name;
    }
    // Rejected: empty, the dot names, any separator (slash or backslash), a tab, the DEL byte and
    // a lone slash.
    for (const std::string_view name : {"", ".", "..", "../x.mp4", "a/b.mp4", "a\\b.mp4", "a\tb.mp4", "a\x7f" "b", "/"}) {
        EXPECT_FALSE(isSafeComponent(name)) << name;
    }

    const test::TempDir temp;
    fs::create_directories(temp / "root" / "inside");
    fs::create_directories(temp / "rootless");
    fs::create_symlink(temp / "rootless", temp / "root" / "out");
    fs::create_symlink(temp / "root" / "inside", temp / "link-in");
    // A root contains itself, and a path that does not exist yet can still be inside it.
    EXPECT_TRUE(contained(temp / "root", temp / "root"));
    EXPECT_TRUE(contained(temp / "root" / "inside" / "missing.mp4", temp / "root"));
    // Containment follows links: a path reached through a link pointing into the root counts as
    // inside.
    EXPECT_TRUE(contained(temp / "link-in" / "x", temp / "root"));
    EXPECT_TRUE(contained(temp / "root" / "inside" / ".." / "x", temp / "root"));
    // A sibling whose name merely starts with the root's name is outside, so the check compares
    // whole components, not string prefixes.
    EXPECT_FALSE(contained(temp / "rootless" / "x", temp / "root"));  // a shared prefix is not containment
    // A link inside the root that points out makes everything below it outside, as does a parent
    // reference that climbs out.
    EXPECT_FALSE(contained(temp / "root" / "out" / "x", temp / "root"));
    EXPECT_FALSE(contained(temp / "root" / ".." / "rootless", temp / "root"));
}

// The fixture container of the acceptance list, scanned once.
TEST_F(VideoLibraryTest, OneScanKeepsRepairsPrunesAndQuarantinesAsTheFoldersDeserve) {
    deployed(entry(good, 20));
    deployed(entry(second, 5));
    // A legacy video of the older layout, in Documents itself.
    fs::copy_file(clip(), documents() / "wallpaper.mov");
    // A folder whose name is no UUID, untouched.
    fs::create_directories(videos() / "not-a-uuid");
    platform::files::writeAtomically(videos() / "not-a-uuid" / "keep.mp4", "x");
    // Metadata naming a missing video: pruned.
    writeMetadata(orphan, entry(orphan).toJson());
    // A bare video without metadata (upper-case extension): repaired.
    fs::create_directories(videos() / bare);
    fs::copy_file(clip(), videos() / bare / "Sunset Beach.MOV");
    // Metadata naming another folder: quarantined, untouched.
    deployed(entry(foreign), entry(good).toJson());
    // A video that is a link out of "videos": quarantined, untouched.
    fs::create_directories(videos() / escaping);
    fs::copy_file(clip(), temp / "outside.mp4");
    fs::create_symlink(temp / "outside.mp4", videos() / escaping / "42.mp4");
    writeMetadata(escaping, entry(escaping).toJson());
    // Only a thumbnail: pruned. A hidden staging folder and a top-level file: ignored.
    fs::create_directories(videos() / thumbOnly);
    platform::files::writeAtomically(videos() / thumbOnly / "thumbnail.jpg", "jpeg");
    fs::create_directories(videos() / ".staging-ABC");
    platform::files::writeAtomically(videos() / "stray.txt", "x");

    // One scan migrates the legacy video, repairs the bare folder, prunes the orphan and the
    // thumbnail-only folder, and leaves the quarantined and foreign folders in place.
    library.scan();

    const auto entries = library.entries();
    // Four entries: the two deployed, the repaired one and the migrated one.
    ASSERT_EQ(entries.size(), 4u);
    // Oldest first: the deployed ones (5, 20), then the repaired and the migrated (added now).
    EXPECT_EQ(entries[0].id, second);
    EXPECT_EQ(entries[1].id, good);
    const auto repaired = library.entry(bare);
    ASSERT_TRUE(repaired);
    // A repaired entry takes its name from the file stem and its date from the clock; duration,
    // fps and resolution stay unset.
    EXPECT_EQ(*repaired, (VideoEntry{.id = bare, .name = "Sunset Beach", .filename = "Sunset Beach.MOV", .dateAdded = 1000}));
    EXPECT_EQ(VideoEntry::fromJson(readJson(videos() / bare / "metadata.json")), *repaired);
    // The migrated entry is found by its name, which is the legacy file stem with a capital first
    // letter.
    const auto migrated = std::ranges::find(entries, std::string("Wallpaper"), &VideoEntry::name);
    ASSERT_NE(migrated, entries.end());
    EXPECT_EQ(migrated->filename, "wallpaper.mov");
    EXPECT_EQ(migrated->id, *uuid::canonical(migrated->id));
    EXPECT_EQ(platform::files::read(library.videoURL(*migrated)), platform::files::read(clip()));
    // Migration moves the legacy file: its content is in the new folder and Documents no longer
    // holds it.
    EXPECT_FALSE(fs::exists(documents() / "wallpaper.mov"));

    // Quarantined, non-UUID, hidden and stray entries all remain; only the orphan and the
    // thumbnail-only folder are gone.
    std::vector<std::string> kept{".staging-ABC", good, second, bare, foreign, escaping, migrated->id,
                                  "not-a-uuid", "stray.txt"};
    std::ranges::sort(kept);
    EXPECT_EQ(names(videos()), kept);
    EXPECT_EQ(names(videos() / escaping), (std::vector<std::string>{"42.mp4", "metadata.json"}));
    EXPECT_EQ(names(videos() / "not-a-uuid"), std::vector<std::string>{"keep.mp4"});

    // The index beside "videos" holds the list in its order.
    ASSERT_TRUE(fs::exists(documents() / "library.json"));
    // The index holds the same entries in the same order as the in-memory list.
    const Json index = readJson(documents() / "library.json");
    ASSERT_TRUE(index.is_array());
    std::vector<VideoEntry> indexed;
    for (const auto& item : index) indexed.push_back(VideoEntry::fromJson(item));
    EXPECT_EQ(indexed, entries);

    for (const std::string& line :
         {"[VideoLibrary] Migrated legacy wallpaper.mov → " + migrated->id,
          std::string("[VideoLibrary] Skipping non-UUID directory: not-a-uuid"),
          "[VideoLibrary] Pruning orphaned entry " + orphan + ": video file missing",
          "[VideoLibrary] Pruning empty directory " + thumbOnly + ": no video file found",
          "[VideoLibrary] Quarantining " + foreign + ": metadata id/filename mismatch or unsafe",
          "[VideoLibrary] Quarantining " + escaping + ": video path escapes library"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
    // Exactly six lines: skipping hidden folders and top-level files writes nothing.
    EXPECT_EQ(logLines().size(), 6u);  // nothing about hidden folders, files or the trace

    // A second scan finds the quarantined folders again and changes nothing else.
    library.scan();
    EXPECT_EQ(library.entries(), entries);
    // Quarantine is not remembered: the second scan logs the foreign folder again and the list
    // stays the same.
    EXPECT_EQ(std::ranges::count(logLines(), "[VideoLibrary] Quarantining " + foreign +
                                                 ": metadata id/filename mismatch or unsafe"),
              2);
}

// A clock that takes a little while to answer, as on a busy machine. Reading the time
// lies between a migration creating its folder and moving the video in, and between a
// scan finding a folder empty and pruning it (its log line is stamped).
class SlowClock final : public platform::Clock {
public:
    // The 2 ms sleep on every read widens the gap between a migration making its folder and moving
    // the video into it.
    double now() const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return seconds2001 + 1000.0;
    }
    // A constant monotonic time; the migration test reads only wall-clock time through now().
    double monotonic() const override { return 0; }
};

// Scans run on four threads without pause while legacy videos appear one after another:
// no scan may prune the folder into which another's migration is moving the only copy.
TEST_F(VideoLibraryTest, ScansOnFourThreadsAtOnceNeverLoseTheLegacyVideo) {
    const SlowClock slow;
    ExtensionLog slowLog(temp / "SlowLogs", slow);
    // A separate library and log on the slow clock, hiding the fixture's library for this test.
    VideoLibrary library(documents(), slow, slowLog);
    constexpr int videosToMigrate = 40;
    std::atomic<bool> done{false};
    {
        // jthreads join when this block ends, after done is set, so every scan has stopped before
        // the final scan below.
        std::vector<std::jthread> scans;
        for (int t = 0; t < 4; ++t) {
            scans.emplace_back([&] {
                while (!done.load()) library.scan();
            });
        }
        for (int i = 0; i < videosToMigrate; ++i) {
            const fs::path staged = temp / "staged.mp4";
            // Copying under another name and renaming makes each legacy video appear complete in
            // one step, never half written.
            fs::copy_file(clip(), staged);
            fs::rename(staged, documents() / "wallpaper.mp4");
            while (fs::exists(documents() / "wallpaper.mp4")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    }
    library.scan();
    const auto entries = library.entries();
    // Forty entries means no migrated video was pruned away by a concurrent scan.
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(videosToMigrate));
    for (const auto& entry : entries) EXPECT_TRUE(fs::exists(library.videoURL(entry))) << entry.id;
}

TEST_F(VideoLibraryTest, MigratesOneLegacyFilePerScanMp4First) {
    fs::copy_file(clip(), documents() / "wallpaper.mov");
    fs::copy_file(clip(), documents() / "wallpaper.mp4");
    // Only one legacy file moves per scan, and the mp4 goes before the mov; the mov waits for the
    // next scan.
    library.scan();
    ASSERT_EQ(library.entries().size(), 1u);
    EXPECT_EQ(library.entries()[0].filename, "wallpaper.mp4");
    EXPECT_TRUE(fs::exists(documents() / "wallpaper.mov"));
    library.scan();
    ASSERT_EQ(library.entries().size(), 2u);
    EXPECT_FALSE(fs::exists(documents() / "wallpaper.mov"));
}

TEST_F(VideoLibraryTest, MetadataThatCannotBeUsedIsQuarantinedOrRepaired) {
    struct Case {
        std::string name;
        std::function<void(Json&)> change;
        // Quarantined leaves the metadata as it was; repaired rebuilds the entry from the video
        // file alone.
        bool quarantined;  // else repaired from the video file
    };
    const std::vector<Case> cases{
        {"id in lower case", [](Json& m) { m["id"] = "aaaaaaaa-1111-4111-8111-111111111111"; }, true},
        {"parent in the file name", [](Json& m) { m["filename"] = "../42.mp4"; }, true},
        {"slash in the file name", [](Json& m) { m["filename"] = "a/42.mp4"; }, true},
        {"dot as the file name", [](Json& m) { m["filename"] = "."; }, true},
        {"tab in the file name", [](Json& m) { m["filename"] = "4\t2.mp4"; }, true},
        {"no dateAdded", [](Json& m) { m.erase("dateAdded"); }, false},
        {"fps as text", [](Json& m) { m["fps"] = "30"; }, false},
        {"resolution of three", [](Json& m) { m["resolution"] = Json::array({1, 2, 3}); }, false},
        {"not an object", [](Json& m) { m = Json::array(); }, false},
        {"variant rate with a fraction",
         [](Json& m) { m["variants"] = Json::array({{{"filename", "a.mp4"}, {"fps", 29.97}, {"resolution", {1, 1}}}}); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(videos());
        // The folder name is upper case, so the lower-case id in the first case no longer matches
        // it.
        const std::string id = "AAAAAAAA-1111-4111-8111-111111111111";
        Json metadata = entry(id).toJson();
        c.change(metadata);
        deployed(entry(id), metadata);
        library.scan();
        if (c.quarantined) {
            EXPECT_TRUE(library.entries().empty());
            // Quarantine writes nothing: the changed metadata is still on disk as planted.
            EXPECT_EQ(readJson(videos() / id / "metadata.json"), metadata);
            EXPECT_TRUE(logged("[VideoLibrary] Quarantining " + id + ": metadata id/filename mismatch or unsafe"));
        } else {
            ASSERT_EQ(library.entries().size(), 1u);
            // A repair keeps no value from unusable metadata: the name comes from the stem 42, the
            // date is 1000 and fps is 0.
            EXPECT_EQ(library.entries()[0].name, "42");
            EXPECT_EQ(library.entries()[0].dateAdded, 1000);
            EXPECT_EQ(library.entries()[0].fps, 0);
        }
    }
}

TEST_F(VideoLibraryTest, UnsafeVariantsAreDroppedFromTheListButKeptOnDisk) {
    VideoEntry withVariants = entry(good);
    // One safe variant and one with a parent reference in its name.
    withVariants.variants = std::vector<VideoVariant>{{"42-30.mp4", 30, {64, 36}}, {"../42-15.mp4", 15, {32, 18}}};
    deployed(withVariants);
    VideoEntry allUnsafe = entry(second);
    allUnsafe.variants = std::vector<VideoVariant>{{"a/b.mp4", 15, {32, 18}}};
    deployed(allUnsafe);
    VideoEntry none = entry(bare);
    none.variants = std::vector<VideoVariant>{};
    deployed(none);

    library.scan();
    EXPECT_EQ(library.entry(good)->variants, (std::vector<VideoVariant>{{"42-30.mp4", 30, {64, 36}}}));
    // When every variant is unsafe the field becomes unset, not an empty list; an explicitly empty
    // list stays empty.
    EXPECT_EQ(library.entry(second)->variants, std::nullopt);
    EXPECT_EQ(library.entry(bare)->variants, std::vector<VideoVariant>{});
    EXPECT_TRUE(logged("[VideoLibrary] Dropped 1 unsafe variant(s) from " + good));
    EXPECT_TRUE(logged("[VideoLibrary] Dropped 1 unsafe variant(s) from " + second));
    // Dropping happens only in memory: the metadata on disk keeps both variants.
    EXPECT_EQ(readJson(videos() / good / "metadata.json")["variants"].size(), 2u);
    // The index leaves out the variants key just for the entry whose variants became unset.
    for (const Json& item : readJson(documents() / "library.json")) {
        EXPECT_EQ(item.contains("variants"), item["id"] != second) << item.dump();
    }
}

TEST_F(VideoLibraryTest, EntriesWithEqualDatesKeepTheListingOrder) {
    deployed(entry(good, 3));
    deployed(entry(second, 5));
    deployed(entry(bare, 3));
    std::vector<std::string> listing;
    // Expected order is the directory listing with the date-5 entry moved last, so entries dated 3
    // keep the order the folder listed them in.
    for (const auto& item : fs::directory_iterator(videos())) listing.push_back(item.path().filename().string());
    std::erase(listing, second);
    listing.push_back(second);
    library.scan();
    EXPECT_EQ(ids(library.entries()), listing);
    const auto first = library.entry(listing[0]);
    // The video path is looked up by id; an id with no entry gives none.
    EXPECT_EQ(library.videoURL(listing[0]), videos() / listing[0] / "42.mp4");
    EXPECT_EQ(library.videoURL("99999999-9999-4999-8999-999999999999"), std::nullopt);
    ASSERT_TRUE(first);
}

TEST_F(VideoLibraryTest, AnEmptyOrMissingVideosFolderGivesAnEmptyListAndIndex) {
    deployed(entry(good));
    library.scan();
    ASSERT_EQ(library.entries().size(), 1u);
    fs::remove_all(videos());
    // Removing the folder and scanning again empties the list and rewrites the index as an empty
    // array.
    library.scan();
    EXPECT_TRUE(library.entries().empty());
    EXPECT_EQ(readJson(documents() / "library.json"), Json::array());
}

TEST_F(VideoLibraryTest, AddingCopiesTheVideoIntoANewEntryOrLeavesNothingBehind) {
    const fs::path source = temp / "Sources" / "My Clip.mov";
    fs::create_directories(source.parent_path());
    fs::copy_file(clip(), source);

    const auto id = library.addVideo(source);
    ASSERT_TRUE(id);
    // A new entry gets a fresh id already in canonical form.
    EXPECT_EQ(*id, *uuid::canonical(*id));
    // The name comes from the source's stem and the date from the clock; no duration, fps or
    // resolution is filled in.
    const VideoEntry expected{.id = *id, .name = "My Clip", .filename = "My Clip.mov", .dateAdded = 1000};
    EXPECT_EQ(library.entries(), std::vector<VideoEntry>{expected});
    EXPECT_EQ(VideoEntry::fromJson(readJson(videos() / *id / "metadata.json")), expected);
    EXPECT_EQ(platform::files::read(videos() / *id / "My Clip.mov"), platform::files::read(clip()));
    // The source is copied, not moved, so it stays where it was.
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(logged("[VideoLibrary] Added: My Clip (" + *id + ")"));
    EXPECT_EQ(readJson(documents() / "library.json").size(), 1u);

    // An explicit name replaces the stem.
    const auto named = library.addVideo(source, "Evening");
    ASSERT_TRUE(named);
    EXPECT_EQ(library.entry(*named)->name, "Evening");

    // A source that cannot be read (missing, a folder): no entry and no folder.
    fs::create_directories(temp / "Sources" / "folder.mp4");
    // A missing file and a folder with a video's name both fail, log a line and leave no folder
    // behind.
    for (const fs::path& bad : {temp / "Sources" / "missing.mp4", temp / "Sources" / "folder.mp4"}) {
        EXPECT_EQ(library.addVideo(bad), std::nullopt);
    }
    EXPECT_EQ(names(videos()).size(), 2u);
    EXPECT_EQ(library.entries().size(), 2u);
    EXPECT_EQ(std::ranges::count_if(logLines(), [](const std::string& line) {
                  return line.starts_with("[VideoLibrary] Failed to add video: ");
              }),
              2);
}

TEST_F(VideoLibraryTest, RemovingDeletesTheFolderAndEveryEntryWithTheIdButRefusesUnsafeIds) {
    deployed(entry(good));
    deployed(entry(second));
    library.scan();
    // Parent references, empty, short and a path through a real entry are all refused and logged;
    // nothing is removed.
    for (const std::string& id : std::vector<std::string>{"..", "", "short", "../" + good}) {
        library.removeVideo(id);
        EXPECT_TRUE(logged("[VideoLibrary] Refusing to remove unsafe id: " + id)) << id;
    }
    EXPECT_EQ(library.entries().size(), 2u);
    EXPECT_TRUE(fs::exists(videos() / good));

    library.removeVideo(good);
    EXPECT_FALSE(fs::exists(videos() / good));
    EXPECT_EQ(ids(library.entries()), std::vector<std::string>{second});
    EXPECT_TRUE(logged("[VideoLibrary] Removed: " + good));

    // An id without a folder still saves the index and logs.
    fs::remove(documents() / "library.json");
    // An id with no folder still logs the removal and saves the index.
    library.removeVideo(orphan);
    EXPECT_TRUE(fs::exists(documents() / "library.json"));
    EXPECT_TRUE(logged("[VideoLibrary] Removed: " + orphan));
}

TEST_F(VideoLibraryTest, UpdatingMetadataRewritesTheEntryAndTheIndex) {
    deployed(entry(good));
    library.scan();
    library.updateMetadata(good, 12.5, 29.97, {1920, 1080});
    const auto updated = library.entry(good);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->duration, 12.5);
    EXPECT_EQ(updated->resolution, (VideoSize{1920, 1080}));
    // The update reaches both the entry's metadata and the index.
    EXPECT_EQ(VideoEntry::fromJson(readJson(videos() / good / "metadata.json")), *updated);
    EXPECT_EQ(VideoEntry::fromJson(readJson(documents() / "library.json")[0]), *updated);

    // An id that no entry has still saves the index.
    fs::remove(documents() / "library.json");
    // An id no entry has still rewrites the index.
    library.updateMetadata(orphan, 1, 1, {1, 1});
    EXPECT_TRUE(fs::exists(documents() / "library.json"));

    // A value that JSON cannot hold changes the list but writes neither file.
    library.updateMetadata(good, std::numeric_limits<double>::infinity(), 30, {1, 1});
    EXPECT_EQ(VideoEntry::fromJson(readJson(videos() / good / "metadata.json")).duration, 12.5);
    EXPECT_EQ(VideoEntry::fromJson(readJson(documents() / "library.json")[0]).duration, 12.5);
}

TEST_F(VideoLibraryTest, ThumbnailsAreMadeOnceWithinTheBoxAndReusedUnread) {
    struct Case {
        test::VideoSpec spec;
        videoFrames::Size expected;
    };
    // Expected sizes fit a 480 by 270 box: 640x360 scales by 0.75 to 480x270; rotated 320x180
    // shows as 180x320 and scales to 270 high, 151.875 wide, about 152; 64x36 is kept.
    const std::vector<Case> cases{
        {{.width = 640, .height = 360, .seconds = 0.1}, {480, 270}},
        {{.width = 320, .height = 180, .seconds = 0.1, .rotation = 90}, {152, 270}},
        {{.width = 64, .height = 36, .seconds = 0.1}, {64, 36}},  // never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.width);
        const VideoEntry record = entry(uuid::random(), 1, "clip.mp4");
        fs::create_directories(videos() / record.id);
        test::makeVideo(videos() / record.id / "clip.mp4", c.spec);
        const auto thumbnail = library.generateThumbnail(record);
        ASSERT_EQ(thumbnail, videos() / record.id / "thumbnail.jpg");
        const auto size = jpeg::headerSize(*thumbnail);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->height, c.expected.height);
        // Width may differ by one pixel from rounding; height is exact.
        EXPECT_NEAR(size->width, c.expected.width, 1);
    }

    // An existing thumbnail, even empty, is returned without looking at the video.
    const VideoEntry missingVideo = entry(good, 1, "gone.mp4");
    fs::create_directories(videos() / good);
    platform::files::writeAtomically(videos() / good / "thumbnail.jpg", "");
    // An existing thumbnail, even an empty one, is returned without opening the video, which here
    // does not exist.
    EXPECT_EQ(library.generateThumbnail(missingVideo), videos() / good / "thumbnail.jpg");

    // A video that yields no frame: logged, none.
    const VideoEntry broken = entry(second, 1, "broken.mp4");
    test::makeCorruptFile(videos() / second / "broken.mp4");
    // An unreadable video logs one failure line, returns none and leaves no thumbnail file.
    EXPECT_EQ(library.generateThumbnail(broken), std::nullopt);
    EXPECT_FALSE(fs::exists(videos() / second / "thumbnail.jpg"));
    EXPECT_EQ(std::ranges::count_if(logLines(), [&](const std::string& line) {
                  return line.starts_with("[VideoLibrary] Thumbnail failed for " + second + ": ");
              }),
              1);
}
