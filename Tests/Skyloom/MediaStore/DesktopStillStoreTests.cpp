// Desktop stills from real videos: orientation, the size bound, reuse by name, links, FIFOs
// and folders at the folder's or a still's name, a user's file at the folder's name, and what
// a failure leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stop_token>

#include "Media/VideoFrames.hpp"
#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/DesktopStillStore.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "Support/UserFile.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using vividra::DesktopStillStore;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
namespace jpeg = vividra::jpeg;
namespace test = vividra::test;
namespace videoFrames = vividra::videoFrames;

namespace {

// Each test gets a fresh temporary folder. `folder` is declared before `stills`, so it is built
// first and can supply the store's path, which is "Desktop Stills" inside it.
class DesktopStillStoreTest : public ::testing::Test {
protected:
    test::TempDir folder;
    DesktopStillStore stills{folder / "Desktop Stills"};

    // Decoding an 8K frame under the sanitizer on a busy machine takes a while.
    fs::path still(const fs::path& video) { return test::await(stills.image(video), std::chrono::minutes(5)); }
    // The recorder is shared by the whole process, so its sample count carries over between tests.
    // Tests compare counts before and after a call, never absolute numbers.
    static std::size_t generations() {
        return PerformanceRecorder::shared().samples(PerformanceSpan::stillGenerate).size();
    }
};

}  // namespace

TEST_F(DesktopStillStoreTest, AStillIsTheUprightFirstFrameNamedByTheVideosIdentity) {
    // A 1920 x 1080 clip with a 90-degree rotation flag must yield an upright still 1080 wide and
    // 1920 tall.
    const fs::path video = test::makeVideo(folder / "portrait.mp4", {.width = 1920, .height = 1080, .rotation = 90});
    const fs::path file = still(video);
    EXPECT_EQ(file.parent_path(), stills.directory());
    EXPECT_EQ(file.extension(), ".jpg");
    EXPECT_EQ(file.stem().string().size(), 64u);
    EXPECT_EQ(jpeg::headerSize(file), (videoFrames::Size{1080, 1920}));

    // The name follows "path|size|modification time".
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(video));
    EXPECT_EQ(file.filename(),
              DesktopStillStore::stillName(DesktopStillStore::sourceKey(video, fs::file_size(video), modified)));
}

TEST_F(DesktopStillStoreTest, AnUnchangedVideoReusesItsStillAndATouchedOneGetsANewOne) {
    const fs::path video = test::makeVideo(folder / "v.mp4");
    const fs::path first = still(video);
    const auto written = fs::last_write_time(first);

    // A second call must not open the video: make it unreadable as a video but keep
    // its attributes.
    const auto samples = generations();
    EXPECT_EQ(still(video), first);
    EXPECT_EQ(fs::last_write_time(first), written);
    EXPECT_EQ(generations(), samples + 1) << "cache hits are timed too";

    // Moving the video's stamp forward 5 seconds keeps its path and size but changes its key, so
    // the still's name changes too.
    fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(5));
    const fs::path second = still(video);
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::exists(first)) << "old stills stay";
}

TEST_F(DesktopStillStoreTest, AFileUnderTheStillsNameThatIsNoJpegIsReplaced) {
    const fs::path video = test::makeVideo(folder / "v.mp4");
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(video));
    const fs::path expected = stills.directory() / DesktopStillStore::stillName(DesktopStillStore::sourceKey(
                                                       video, fs::file_size(video), modified));
    // An empty file and a text file both sit at the exact name the still would get. The store must
    // not accept them merely because they exist; it must rewrite them until a JPEG header reads
    // back.
    for (const char* content : {"", "not a jpeg at all"}) {
        // On the first pass nothing has created the folder yet, so `fopen` would fail without this
        // line. On the second pass a good still is already there and gets overwritten by the junk.
        fs::create_directories(stills.directory());
        {
            std::FILE* out = std::fopen(expected.c_str(), "wb");
            std::fputs(content, out);
            std::fclose(out);
        }
        EXPECT_EQ(still(video), expected);
        EXPECT_TRUE(jpeg::headerSize(expected));
    }
}

TEST_F(DesktopStillStoreTest, EntriesAtTheFolderOrTheStillsNameAreReplacedNeverFollowedOrWaitedOn) {
    const fs::path video = test::makeVideo(folder / "v.mp4");
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(video));
    const fs::path expected = stills.directory() / DesktopStillStore::stillName(DesktopStillStore::sourceKey(
                                                       video, fs::file_size(video), modified));
    // Each planted kind is tried twice: once as the stills folder itself and once at the still's
    // file name. The folder is wiped before each case so that no case sees another's leftovers.
    for (const bool atFolder : {true, false}) {
        for (const test::Planted kind : test::everyPlanted) {
            SCOPED_TRACE(std::string(test::describe(kind)) + (atFolder ? " at the folder" : " at the still's name"));
            fs::remove_all(stills.directory());
            test::PlantedEntries planted;
            if (atFolder) {
                planted.plant(stills.directory(), kind, /*folderName*/ true);
            } else {
                fs::create_directories(stills.directory());
                planted.plant(expected, kind);
            }
            // A real folder at the still's name is the one case that fails: `still` throws and the
            // folder stays.
            if (!atFolder && kind == test::Planted::folder) {
                EXPECT_THROW(still(video), fs::filesystem_error);
                EXPECT_TRUE(fs::is_directory(expected));
            } else {
                EXPECT_EQ(still(video), expected);
                EXPECT_TRUE(test::isPlainFile(expected));
                EXPECT_TRUE(jpeg::headerSize(expected));
            }
            // Whatever was planted at the folder's name, a real directory, not a link, must stand
            // there afterwards.
            EXPECT_EQ(fs::symlink_status(stills.directory()).type(), fs::file_type::directory);
            EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
            EXPECT_FALSE(planted.waitedOn());
        }
    }
}

TEST_F(DesktopStillStoreTest, AUsersFileAtTheFoldersNameStaysAndTheStillFailsWithTheFileSystemsError) {
    // A user's own file occupies the folder's name. The store must neither remove nor rewrite it,
    // so creating the folder fails with `file_exists`.
    const test::UserFile file(stills.directory());
    const fs::path video = test::makeVideo(folder / "v.mp4");
    try {
        still(video);
        ADD_FAILURE() << "a still was made in place of the user's file";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists) << error.what();
    }
    EXPECT_TRUE(file.unchanged()) << file.describe();
}

TEST_F(DesktopStillStoreTest, ALinkToAGoodStillElsewhereIsNoStillOfThisFolder) {
    const fs::path video = test::makeVideo(folder / "v.mp4");
    DesktopStillStore elsewhere(folder / "elsewhere");
    const fs::path foreign = test::await(elsewhere.image(video), std::chrono::minutes(5));
    const auto foreignWritten = fs::last_write_time(foreign);
    // A second store makes a still with the same file name, because the name depends only on the
    // video's key. A link to it is placed where this store would write.
    const fs::path expected = stills.directory() / foreign.filename();
    fs::create_directories(stills.directory());
    fs::create_symlink(foreign, expected);
    EXPECT_EQ(still(video), expected);
    EXPECT_TRUE(test::isPlainFile(expected)) << "a link to a still was taken for one of this folder";
    // The foreign still's write time is unchanged, so the store replaced the link rather than
    // writing through it.
    EXPECT_EQ(fs::last_write_time(foreign), foreignWritten);
}

TEST_F(DesktopStillStoreTest, LargeVideosAreFittedAndSmallOnesKeepTheirSize) {
    const fs::path huge = test::makeVideo(folder / "8k.mp4", {.width = 7680, .height = 4320, .seconds = 0.2});
    // 7680 x 4320 fits 5120 x 2880 at exactly two thirds on both axes. A 1920 x 1080 clip is
    // already inside the bound and keeps its size.
    EXPECT_EQ(jpeg::headerSize(still(huge)), (videoFrames::Size{5120, 2880}));
    const fs::path small = test::makeVideo(folder / "hd.mp4", {.width = 1920, .height = 1080, .seconds = 0.2});
    EXPECT_EQ(jpeg::headerSize(still(small)), (videoFrames::Size{1920, 1080}));
    EXPECT_EQ(videoFrames::fitted(4000, 1000, 5120, 2880), (videoFrames::Size{4000, 1000}));
    // The expected sizes keep the aspect ratio: 5120/10240 = 0.5 is smaller than 2880/2880 = 1, so
    // 10240 x 2880 becomes 5120 x 1440. 4000 x 1000 already fits and is unchanged.
    EXPECT_EQ(videoFrames::fitted(10240, 2880, 5120, 2880), (videoFrames::Size{5120, 1440}));
}

TEST_F(DesktopStillStoreTest, FailuresLeaveTheFolderUntouched) {
    // The three failures are a missing file, a corrupt file and a stop requested before the call.
    // After all three, the stills folder must still not exist.
    EXPECT_THROW(still(folder / "absent.mp4"), fs::filesystem_error);
    EXPECT_THROW(still(test::makeCorruptFile(folder / "bad.mp4")), vividra::FrameError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(test::await(stills.image(test::makeVideo(folder / "v.mp4"), stop.get_token())),
                 vividra::platform::Cancelled);
    EXPECT_FALSE(fs::exists(stills.directory()));
}

TEST_F(DesktopStillStoreTest, TheFrameIsTurnedAsTheContainerAsks) {
    // Red on the left half, blue on the right; turned clockwise, red is on top.
    const std::string halves = "drawbox=x=160:y=0:w=160:h=180:color=blue:t=fill";
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const fs::path video = test::makeVideo(folder / ("halves" + std::to_string(rotation) + ".mp4"),
                                               {.colour = "red", .rotation = rotation, .filter = halves});
        // The bounds 5120 x 2880 exceed the clip, so the frame keeps its size and only the
        // rotation changes it.
        const vividra::RgbImage image = videoFrames::frameAt(video, 0, 5120, 2880);
        const auto red = [&](int x, int y) {
            // Pixels are three bytes each, red first and blue third. For example, (80, 90) in a
            // 320-wide image starts at (90 * 320 + 80) * 3 = 86640.
            const auto at = (static_cast<std::size_t>(y) * image.width + x) * 3;
            return image.pixels[at] > 180 && image.pixels[at + 2] < 80;
        };
        const int w = image.width;
        const int h = image.height;
        // Quarter turns swap width and height, so 90 and 270 give a 180-wide frame.
        EXPECT_EQ(w, rotation % 180 == 0 ? 320 : 180);
        // The red half lies left, on top, right or at the bottom; the blue one opposite.
        struct Point {
            int x;
            int y;
        };
        // The sample points sit at quarter positions, away from the seam between the halves.
        const Point left{w / 4, h / 2}, right{3 * w / 4, h / 2}, top{w / 2, h / 4}, bottom{w / 2, 3 * h / 4};
        const auto [redAt, blueAt] = rotation == 0    ? std::pair{left, right}
                                     : rotation == 90 ? std::pair{top, bottom}
                                     : rotation == 180 ? std::pair{right, left}
                                                       : std::pair{bottom, top};
        EXPECT_TRUE(red(redAt.x, redAt.y));
        EXPECT_FALSE(red(blueAt.x, blueAt.y));
    }
}
