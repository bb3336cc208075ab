// The still-frame cache in the agent's folder: names, hashes and the BMP bytes, what the
// writer skips, clears and writes, what the loader picks, damaged files, folders the cache
// must not touch, and a surface's first content across a re-acquire.
#include <algorithm>
#include <bit>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Snapshots/BitmapFile.hpp"
#include "SkyloomExtension/Snapshots/FirstContent.hpp"
#include "SkyloomExtension/Snapshots/SnapshotCache.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Stills are named with the clock's time minus this offset; the fixture's clock starts
// 800,000,000.25 s past it.
constexpr double seconds2001 = 978'307'200.0;

// Clips of one colour, made once per program; `rotation` in the track header.
fs::path colourClip(const std::string& colour, int width, int height, int rotation = 0) {
    // The name carries colour, size and rotation, and an existing file is reused, so a file name
    // without a key is a predictable cache key such as "red-64x36-r0.mp4".
    const auto file = test::mediaFolder() / (colour + "-" + std::to_string(width) + "x" + std::to_string(height) + "-r" +
                                             std::to_string(rotation) + ".mp4");
    if (fs::exists(file)) return file;
    return test::makeVideo(file, {.width = width, .height = height, .seconds = 0.2, .colour = colour, .rotation = rotation});
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    // The top byte is widened to 32 bits before the shift by 24, so a byte of 0x80 or more never
    // shifts into the sign of an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A packed RGB frame whose every pixel differs.
RgbImage patternFrame(int width, int height) {
    RgbImage frame{width, height, {}};
    // i * 7 + i / 3 gives neighbouring bytes different values, so a swapped channel or a shifted
    // row changes the decoded bytes.
    for (int i = 0; i < width * height * 3; ++i) frame.pixels.push_back(static_cast<std::uint8_t>(i * 7 + i / 3));
    return frame;
}

// Limits the size of files this process writes while it lives (writes beyond fail with
// EFBIG rather than a signal).
class FileSizeLimit {
public:
    // The hard limit is kept, so the destructor can restore the saved soft limit.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
        // process; the previous handler is saved for the destructor.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

class SnapshotCacheTest : public ::testing::Test {
protected:
    SnapshotCacheTest() {
        // An empty VERBOSE_LOG file is created in the documents folder before any test writes.
        std::ofstream(documents / "VERBOSE_LOG").put('\n');
        fs::create_directories(folder);
        // The state points at the provider's subfolder under the agent's cache root; the writer
        // and loader work there.
        state.setCacheDirectoryURL(folder);
    }

    // Every call shares the fixture's state, root, clock and log, so log counts accumulate across
    // a test.
    SnapshotCacheSources sources() { return {.state = &state, .cacheRoot = root, .clock = &clock, .log = &log}; }
    // An acquire's sources: the fixture's library and registry, no bundle video.
    FirstContentSources firstSources() {
        // Bundle resources point at the documents folder, where no bundle video is placed.
        return {.lookup = {.library = &library, .state = &state, .bundleResources = documents.path()},
                .cache = sources(),
                .documents = documents.path()};
    }
    void write(const fs::path& video, const std::optional<std::string>& key, std::int64_t width, std::int64_t height) {
        writeBMPSnapshot(video, key, width, height, sources());
    }
    std::shared_ptr<const media::Image> load(const std::optional<std::string>& choice) {
        return loadCachedSnapshotImage(choice, sources());
    }
    // The folder's names in listing order (the order the cache sees).
    std::vector<std::string> listed(const fs::path& at) const {
        std::vector<std::string> names;
        // The order is left as the directory yields it; the loader's fallback depends on it.
        for (const auto& entry : fs::directory_iterator(at)) names.push_back(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> names(const fs::path& at) const {
        auto all = listed(at);
        std::ranges::sort(all);
        return all;
    }
    std::vector<std::string> names() const { return names(folder); }
    std::string stillName(const std::string& key, int width, int height) const {
        // The name the writer would give the key at the clock's current time, so it follows every
        // clock.advance.
        return snapshotCache::filename(videoHash(key), width, height, clock.now() - seconds2001);
    }
    fs::path place(const std::string& name, const Bytes& bytes) const {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder / name;
    }
    int count(const std::string& text) const { return test::logCount(log, text); }

    test::TempDir documents;
    test::TempDir cache;
    const fs::path root = cache / "WallpaperAgent";
    const fs::path folder = root / "vov.azizid.Adarevo.extension";
    // A quarter second is included, so a time field that drops fractions would give a different
    // name.
    platform::ManualClock clock{seconds2001 + 800'000'000.25};
    ExtensionLog log{documents.path(), clock};
    platform::MemoryUserDefaults defaults;
    WallpaperState state{defaults, log};
    VideoLibrary library{documents.path(), clock, log};
};

TEST(SnapshotCacheFormat, NamesHashesAndTheLittleEndianWriter) {
    EXPECT_EQ(videoHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(videoHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string hash = videoHash("skyloom-desktop");
    EXPECT_EQ(snapshotCache::filename(hash, 1920, 1080, 1.0), hash + "-1920-1080-0-3ff0000000000000.bmp");
    EXPECT_EQ(snapshotCache::filename(hash, 7, 3, 0.0), hash + "-7-3-0-0000000000000000.bmp");
    EXPECT_EQ(snapshotCache::filename(hash, 640, 360, 787'000'000.5),
              hash + "-640-360-0-" + fmt::format("{:016x}", std::bit_cast<std::uint64_t>(787'000'000.5)) + ".bmp");

    Bytes buffer(6, 0xEE);
    bmpWriteLE32(buffer, 1, 0x04030201);
    EXPECT_EQ(buffer, (Bytes{0xEE, 1, 2, 3, 4, 0xEE}));
    // -1080 is written as its two's-complement bytes C8 FB FF FF, the form used for a top-down
    // height.
    bmpWriteLE32(buffer, 2, static_cast<std::uint32_t>(-1080));
    EXPECT_EQ(buffer, (Bytes{0xEE, 1, 0xC8, 0xFB, 0xFF, 0xFF}));
    // Offset 3 needs bytes 3–6 of a 6-byte buffer, so it throws instead of growing.
    EXPECT_THROW(bmpWriteLE32(buffer, 3, 1), std::out_of_range) << "the buffer does not grow";
    // An offset near the largest size_t must not wrap past the bounds check.
    EXPECT_THROW(bmpWriteLE32(buffer, std::numeric_limits<std::size_t>::max() - 1, 1), std::out_of_range);
    EXPECT_EQ(buffer.size(), 6u);
}

TEST(SnapshotCacheFormat, TheBitmapBytesForOnePixelAndForAFullHDFrame) {
    const Bytes one = bitmapFile::encode(RgbImage{1, 1, {10, 20, 30}});
    // A 54-byte header (14 file + 40 info), width 1, height -1 (top-down), 1 plane, 24 bits, no
    // compression and an image size of 4. The 3-byte row is padded to 4, so the file is 58 bytes.
    const Bytes expected = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                            0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            30, 20, 10, 0};
    EXPECT_EQ(one, expected) << "header, then blue, green, red and one byte of padding";

    // 1920 × 3 = 5,760 bytes per row, already a multiple of 4, so no padding. 5,760 × 1080 =
    // 6,220,800 bytes of pixels, plus 54 gives 6,220,854.
    const Bytes full = bitmapFile::encode(RgbImage{1920, 1080, Bytes(1920 * 1080 * 3, 0x80)});
    EXPECT_EQ(full.size(), 6'220'854u);
    EXPECT_EQ(le32(full, 2), 6'220'854u);
    EXPECT_EQ(le32(full, 34), 6'220'800u);
    EXPECT_EQ(bitmapFile::rowSize(1920), 5'760u);
    EXPECT_EQ(Bytes(full.begin() + 22, full.begin() + 26), (Bytes{0xC8, 0xFB, 0xFF, 0xFF}));
    // 3840 × 3 = 11,520 per row; × 2160 + 54 = 24,883,254 bytes for a 4K still.
    EXPECT_EQ(bitmapFile::rowSize(3840) * 2160 + 54, 24'883'254u);
    // 5 bytes cannot hold a 2 × 2 RGB picture (12 bytes), so encoding throws.
    EXPECT_THROW(bitmapFile::encode(RgbImage{2, 2, Bytes(5)}), std::invalid_argument);
}

TEST_F(SnapshotCacheTest, TheWrittenFileReadsBackAndAgreesWithAnIndependentDecoder) {
    // 5 × 3 = 15 bytes per row, padded to 16.
    const RgbImage frame = patternFrame(5, 3);  // rows of 15 bytes, padded to 16
    place("mine.bmp", bitmapFile::encode(frame));
    // An outside decoder must read the writer's top-down rows back to the same RGB bytes.
    test::runFFmpeg({"-i", (folder / "mine.bmp").string(), "-f", "rawvideo", "-pix_fmt", "rgb24", (folder / "mine.rgb").string()});
    EXPECT_EQ(bytesOf(test::readBytes(folder / "mine.rgb")), frame.pixels) << "ffmpeg reads what the writer wrote";

    // ffmpeg's own BMP is stored bottom-up.
    test::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=7x5", "-frames:v", "1", "-pix_fmt", "bgr24",
                     (folder / "theirs.bmp").string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                     (folder / "theirs.rgb").string()});
    const Bytes reference = bytesOf(test::readBytes(folder / "theirs.rgb"));
    const auto folderHandle = platform::FolderHandle::open(folder, false);
    for (const auto& [name, rgb] : {std::pair{"mine.bmp", frame.pixels}, std::pair{"theirs.bmp", reference}}) {
        const auto image = bitmapFile::read(folderHandle, name);
        ASSERT_TRUE(image) << name;
        Bytes asRGB;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                // The reader returns 4 bytes per pixel in blue, green, red, alpha order, with a
                // stride that may exceed width × 4.
                const std::uint8_t* pixel = image->pixels.data() + y * image->stride + x * 4;
                asRGB.insert(asRGB.end(), {pixel[2], pixel[1], pixel[0]});
                EXPECT_EQ(pixel[3], 255);
            }
        EXPECT_EQ(asRGB, rgb) << name;
    }
}

TEST_F(SnapshotCacheTest, TheWriterStoresTheVideosOwnUprightFrameUnderTheDisplaysSizeAndTheVersionFile) {
    const auto red = colourClip("red", 64, 36);
    // A 64 × 36 clip written for a 1920 × 1080 display: the name carries the display size, the
    // file the clip's own pixels.
    write(red, "video-a", 1920, 1080);
    const std::string name = stillName("video-a", 1920, 1080);
    EXPECT_EQ(names(), (std::vector<std::string>{name, "cacheVersion.db"}));
    EXPECT_EQ(test::readBytes(folder / "cacheVersion.db"), R"({"version":2})");

    const Bytes file = bytesOf(test::readBytes(folder / name));
    // 64 × 3 = 192 bytes per row, a multiple of 4; 192 × 36 = 6,912 bytes plus the 54-byte header.
    ASSERT_EQ(file.size(), 54u + 192u * 36u);
    EXPECT_EQ(le32(file, 18), 64u) << "the video's own width, not the display's";
    EXPECT_EQ(static_cast<std::int32_t>(le32(file, 22)), -36);
    // Pixels are stored blue, green, red, so offset 54 + 2 is the first pixel's red.
    EXPECT_GT(file[54 + 2], 200) << "red";
    EXPECT_LT(file[54 + 0], 50);
    EXPECT_EQ(count("  [BMPCache] Rendering 64x36 BGR24 (6912 bytes, row=192)"), 1);
    EXPECT_EQ(count("  [BMPCache] Wrote 6966 bytes → " + name), 1);

    // Rotation metadata turns the picture; a width of 18 pixels pads rows to 56 bytes.
    write(colourClip("blue", 36, 18, 90), std::nullopt, 800, 600);
    const std::string rotated = stillName("blue-36x18-r90.mp4", 800, 600);
    const Bytes turned = bytesOf(test::readBytes(folder / rotated));
    EXPECT_EQ(le32(turned, 18), 18u);
    EXPECT_EQ(static_cast<std::int32_t>(le32(turned, 22)), -36);
    EXPECT_EQ(turned.size(), 54u + 56u * 36u);
    EXPECT_EQ(turned[54 + 54], 0) << "padding";
    EXPECT_TRUE(fs::exists(folder / name)) << "another key's still stays";

    const auto image = load("video-a");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(count("  [InitContent] Loaded cached snapshot: " + name + " (64x36)"), 1);
}

// A still of the same key and display size is skipped even with a later time in its name. A
// different size removes every still of the key, including names that do not parse, but not other
// keys' stills or names that do not end in .bmp.
TEST_F(SnapshotCacheTest, ASizeAlreadyCachedIsSkippedAnotherReplacesEveryStillOfTheKey) {
    const auto red = colourClip("red", 64, 36);
    write(red, "video-a", 1920, 1080);
    const std::string first = stillName("video-a", 1920, 1080);
    const std::string hash = videoHash("video-a");
    // A still of another key, made only to check that it survives.
    const std::string other = place(stillName("video-b", 1920, 1080), Bytes{1, 2}).filename().string();
    fs::remove(folder / "cacheVersion.db");

    // Sixty seconds later the name's time differs, yet the size match still skips the write.
    clock.advance(60);
    write(red, "video-a", 1920, 1080);
    EXPECT_EQ(count("  [BMPCache] Existing BMP matches 1920x1080 for video-a, skipping"), 1);
    // With no key, the file name "red-64x36-r0.mp4" is the key, so nothing matches and a still is
    // written; it and the version file are removed again to keep the listing comparable.
    write(red, std::nullopt, 1920, 1080);  // keyed by the file name: another key
    EXPECT_EQ(count("  [BMPCache] Existing BMP matches"), 1);
    fs::remove(folder / stillName("red-64x36-r0.mp4", 1920, 1080));
    fs::remove(folder / "cacheVersion.db");
    std::vector<std::string> kept = {first, other};
    std::ranges::sort(kept);
    EXPECT_EQ(names(), kept);

    // Names of the key that do not parse never stop a write; the write removes them all.
    const std::vector<std::string> odd = {hash + "-1920-1080-0.bmp", hash + "-1920-1080-0-1-2.bmp",
                                          hash + "-wide-1080-0-1.bmp", hash + "-+1920-+1080-0-x.bmp.bak"};
    for (const auto& name : odd) place(name, Bytes{0});
    write(red, "video-a", 2560, 1440);
    const std::string second = stillName("video-a", 2560, 1440);
    EXPECT_EQ(count("  [BMPCache] Existing BMP matches"), 1);
    // ".bmp.bak" does not end in .bmp, so it is left in place.
    std::vector<std::string> expected = {second, "cacheVersion.db", other, hash + "-+1920-+1080-0-x.bmp.bak"};
    std::ranges::sort(expected);
    EXPECT_EQ(names(), expected) << "the key's stills of other sizes and odd names are gone, other files stay";

    // A signed size parses as a number, as the platform's integer parsing takes it.
    fs::remove(folder / second);
    // "+800" parses as 800, so this still matches 800 × 600 and the write is skipped.
    place(hash + "-+800-600-0-abc.bmp", Bytes{0});
    write(red, "video-a", 800, 600);
    EXPECT_EQ(count("  [BMPCache] Existing BMP matches 800x600 for video-a, skipping"), 1);
}

TEST_F(SnapshotCacheTest, FailuresLogTheirLineAndOnlyAFailedWriteStillRewritesTheVersionFile) {
    // Without a cache folder, both writing and loading stop at once.
    state.setCacheDirectoryURL(std::nullopt);
    write(colourClip("red", 64, 36), "video-a", 10, 10);
    EXPECT_EQ(count("  [BMPCache] No cacheDirectoryURL, skipping"), 1);
    EXPECT_EQ(load("video-a"), nullptr);
    state.setCacheDirectoryURL(folder);

    // A file that is no video fails before anything is written, so the folder stays empty.
    write(documents.write("notes.mp4", "no video at all"), "video-a", 10, 10);
    EXPECT_EQ(count("  [BMPCache] Failed to get video frame: "), 1);
    EXPECT_TRUE(names().empty()) << "an early stop writes nothing, not even the version file";

    // Files may not grow beyond 4 KiB for a moment: the still (7 KB) cannot be written, the
    // version file can.
    {
        // The still needs 6,966 bytes and fails at the 4,096-byte limit, while the version file is
        // small enough to be written. The limit is lifted when the scope ends.
        const FileSizeLimit limit(4096);
        write(colourClip("red", 64, 36), "video-a", 10, 10);
    }
    EXPECT_EQ(count("  [BMPCache] Write failed: "), 1);
    EXPECT_EQ(test::readBytes(folder / "cacheVersion.db"), R"({"version":2})");
}

TEST_F(SnapshotCacheTest, TheLoaderTakesTheChoicesStillElseTheFirstOfTheListing) {
    // With nothing cached, the loader returns null without logging any [InitContent] line.
    EXPECT_EQ(load("video-a"), nullptr) << "an empty folder";
    EXPECT_EQ(count("[InitContent]"), 0);

    place(stillName("video-a", 100, 100), bitmapFile::encode(patternFrame(64, 36)));
    place(stillName("video-b", 100, 100), bitmapFile::encode(patternFrame(32, 18)));
    place("notes.txt", Bytes{1});
    std::vector<std::string> stills;
    for (const auto& name : listed(folder))
        if (name.ends_with(".bmp")) stills.push_back(name);
    ASSERT_EQ(stills.size(), 2u);
    // The fallback width depends on which still the directory lists first, so it is worked out
    // from the same listing.
    const int firstWidth = stills.front().starts_with(videoHash("video-a")) ? 64 : 32;

    EXPECT_EQ(load("video-b")->width, 32);
    EXPECT_EQ(load("video-a")->width, 64);
    EXPECT_EQ(load(std::nullopt)->width, firstWidth) << "no choice: the first of the listing";
    // With no still for the chosen key, any video's first-listed still is used; notes.txt is not a
    // .bmp and is never picked.
    EXPECT_EQ(load("video-c")->width, firstWidth) << "no still of the choice: the first of the listing, any video's";
}

TEST_F(SnapshotCacheTest, DamagedBitmapsAreRefusedFromTheirHeaderAndTheSurfaceStartsWithoutAStill) {
    // 4 × 3 = 12 bytes per row, so 54 + 24 = 78 bytes.
    const Bytes good = bitmapFile::encode(patternFrame(4, 2));  // rows of 12 bytes: 78 in all
    const auto mutated = [&](auto change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    const auto at32 = [](std::size_t offset, std::uint32_t value) {
        return [=](Bytes& bytes) { bmpWriteLE32(bytes, offset, value); };
    };
    const auto at16 = [](std::size_t offset, std::uint16_t value) {
        return [=](Bytes& bytes) {
            bytes[offset] = static_cast<std::uint8_t>(value);
            bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
        };
    };
    const struct {
        const char* what;
        Bytes bytes;
    } damaged[] = {
        {"empty", {}},
        {"header cut", Bytes(good.begin(), good.begin() + 53)},
        {"last row cut by a byte", Bytes(good.begin(), good.end() - 1)},
        {"rows missing", Bytes(good.begin(), good.begin() + 54 + 12)},
        {"rows missing, no file size claimed", [&] {
             Bytes cut(good.begin(), good.begin() + 54 + 12);
             bmpWriteLE32(cut, 2, 0);
             return cut;
         }()},
        {"not BM", mutated([](Bytes& b) { b[1] = 'A'; })},
        {"file size beyond the file", mutated(at32(2, 79))},
        {"pixels beyond the file", mutated(at32(10, 60))},
        {"pixels inside the header", mutated(at32(10, 40))},
        {"core header", mutated(at32(14, 12))},
        {"header larger than the file", mutated(at32(14, 124))},
        {"no width", mutated(at32(18, 0))},
        {"negative width", mutated(at32(18, static_cast<std::uint32_t>(-4)))},
        {"no height", mutated(at32(22, 0))},
        {"smallest height", mutated(at32(22, 0x80000000u))},
        {"a huge picture in a small file", mutated([&](Bytes& b) {
             // 8192 × 4608 top-down claims about 113 MB of pixels in a 78-byte file.
             bmpWriteLE32(b, 18, 8192);
             bmpWriteLE32(b, 22, static_cast<std::uint32_t>(-4608));
         })},
        {"beyond the decoders' bound", mutated(at32(18, 100'000))},
        {"two planes", mutated(at16(26, 2))},
        {"eight bits", mutated(at16(28, 8))},
        {"thirty-two bits", mutated(at16(28, 32))},
        {"compressed", mutated(at32(30, 1))},
        {"image size beyond the file", mutated(at32(34, 1000))},
        {"image size below the rows", mutated(at32(34, 23))},
        {"a colour table over the pixels", mutated(at32(46, 1))},
    };
    for (const auto& c : damaged) {
        // The folder is emptied each round, so only this damaged still can be found.
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        place(stillName("skyloom-desktop", 10, 10), c.bytes);
        // Each case must log one decode failure and give the surface no still.
        const FirstContent content = firstContent("skyloom-desktop", std::nullopt, firstSources());
        EXPECT_EQ(content.cachedStill, nullptr) << c.what;
    }
    EXPECT_EQ(count("  [InitContent] Failed to decode cached BMP: "), static_cast<int>(std::size(damaged)));

    // The same bytes unharmed, and stored bottom-up, read.
    for (const auto& bytes : {good, mutated(at32(22, 2))}) {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        place(stillName("skyloom-desktop", 10, 10), bytes);
        const auto image = load("skyloom-desktop");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(image->height, 2);
    }
}

// Each refused folder gets a planted still. Writing and loading must leave its listing unchanged
// and each log one "Ignoring" line, so two per case. A link inside the root's own path is
// accepted.
TEST_F(SnapshotCacheTest, FoldersOutsideTheAgentsCacheOrReachedThroughALinkAreNeverTouched) {
    const test::TempDir elsewhere;
    const fs::path outside = elsewhere / "outside";
    fs::create_directories(outside);
    fs::create_directories(root / "real" / "sub");
    fs::create_directory_symlink(root / "real", root / "linked");
    fs::create_directory_symlink(outside, root / "out");
    fs::create_directory_symlink(root / "real", root / "via");
    fs::create_directory(cache / "WallpaperAgentX");
    std::ofstream(root / "a-file").put('x');

    const struct {
        const char* what;
        fs::path given;
        fs::path victim;  // the folder it would reach
    } refused[] = {
        {"a link inside the root", root / "linked", root / "real"},
        {"a link to elsewhere", root / "out", outside},
        {"a link on the way", root / "via" / "sub", root / "real" / "sub"},
        {"outside the root", outside, outside},
        {"a sibling sharing the root's name as a prefix", cache / "WallpaperAgentX", cache / "WallpaperAgentX"},
        {"the root itself", root, root},
        {"out of the root by ..", root / ".." / ".." / elsewhere.path().filename() / "outside", outside},
        {"relative", fs::path("WallpaperAgent") / "real", root / "real"},
        {"a file", root / "a-file", root},
        {"missing", root / "missing", root},
    };
    const std::string key = "video-a";
    for (const auto& c : refused) {
        // 2 × 2 pixels: 6-byte rows padded to 8, so 54 + 16 = 70 bytes, the whole encoded file.
        const std::string planted = videoHash(key) + "-1-1-0-0.bmp";
        {
            std::ofstream(c.victim / planted, std::ios::binary)
                .write(reinterpret_cast<const char*>(bitmapFile::encode(patternFrame(2, 2)).data()), 70);
        }
        const auto before = names(c.victim);
        state.setCacheDirectoryURL(c.given);
        write(colourClip("red", 64, 36), key, 640, 360);
        EXPECT_EQ(load(key), nullptr) << c.what;
        EXPECT_EQ(names(c.victim), before) << c.what << ": nothing removed or written";
        fs::remove(c.victim / planted);
    }
    EXPECT_EQ(count("  [BMPCache] Ignoring cache folder "), 2 * static_cast<int>(std::size(refused)));
    // Writing and loading each log the refusal, hence 2.
    EXPECT_EQ(count("  [BMPCache] Ignoring cache folder " + (root / "linked").string() + ": a link or no folder"), 2);
    EXPECT_EQ(count("  [BMPCache] Ignoring cache folder " + outside.string() + ": outside the agent's cache"), 2);

    // The root's own path is the user's: a cache home reached through a link is used.
    fs::create_directory_symlink(cache.path(), elsewhere / "cache-link");
    const fs::path linkedRoot = elsewhere / "cache-link" / "WallpaperAgent";
    state.setCacheDirectoryURL(linkedRoot / "real");
    // The cache root itself is given through a link, and a folder under it is still accepted.
    writeBMPSnapshot(colourClip("red", 64, 36), key, 640, 360,
                     {.state = &state, .cacheRoot = linkedRoot, .clock = &clock, .log = &log});
    EXPECT_TRUE(fs::exists(root / "real" / stillName(key, 640, 360)));
    // The trailing "." names the same folder the still was written to.
    state.setCacheDirectoryURL(root / "real" / ".");
    EXPECT_TRUE(load(key)) << "a dot in the path names the same folder";
}

TEST_F(SnapshotCacheTest, AManagedSurfaceReacquiredAfterItsStillWasWrittenLoadsThatStill) {
    const std::string video = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const auto red = colourClip("red", 64, 36);
    const auto sources = firstSources();

    // First acquire of the managed choice: nothing cached yet; the write is keyed by the
    // choice as the request named it, the size in whole pixels.
    EXPECT_EQ(firstContent("skyloom-desktop", video, sources).cachedStill, nullptr);
    // 100.7 × 1.5 = 151.05 and 50.5 × 1.5 = 75.75; the fractions are dropped, giving 151 × 75.
    EXPECT_EQ(stillPixelSize({100.7, 50.5}, 1.5), (std::pair<std::int64_t, std::int64_t>{151, 75}));
    {
        WorkerPool pool(1);
        // 320 × 180 points at scale 2.0 give a 640 × 360 still, keyed by "skyloom-desktop" as the
        // request named it.
        startStillWrite(red, "skyloom-desktop", {320, 180}, 2.0, {.cache = this->sources(), .pool = &pool});
    }  // the pool finishes its work before it goes
    EXPECT_TRUE(fs::exists(folder / stillName("skyloom-desktop", 640, 360)));

    // Stills of other videos and of the shuffle choice, written later, lie beside it.
    clock.advance(1);
    // Later stills of other keys, 32 pixels wide, so a wrong pick shows in the width.
    for (const std::string& key : {video, std::string("shuffle-all"), std::string("4A8C7F10-0000-4000-8000-000000000001")})
        place(stillName(key, 640, 360), bitmapFile::encode(patternFrame(32, 18)));

    const FirstContent again = firstContent("skyloom-desktop", video, sources);
    ASSERT_TRUE(again.cachedStill);
    // The managed choice loads its own 64-wide red still, wherever it falls in the listing.
    EXPECT_EQ(again.cachedStill->width, 64) << "the managed surface's own still, whatever lists first";
    EXPECT_GT(again.cachedStill->pixels[2], 200) << "red";
    EXPECT_FALSE(again.stillOnly);

    // The shuffle choice takes its own 32-wide still rather than the managed one.
    const FirstContent shuffled = firstContent("shuffle-all", video, sources);
    ASSERT_TRUE(shuffled.cachedStill);
    EXPECT_EQ(shuffled.cachedStill->width, 32);
}

}  // namespace
}  // namespace vividra::extension
