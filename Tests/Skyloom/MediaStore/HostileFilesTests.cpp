// Files that are not what their names promise: FIFOs, devices and folders in place of
// media, pictures that declare a huge size, and what imports leave when they fail or
// their process is killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/Time/Clock.hpp"
#include "Skyloom/MediaStore/DesktopStillStore.hpp"
#include "Skyloom/MediaStore/ImageDecoding.hpp"
#include "Media/MediaFailure.hpp"
#include "Media/MediaInput.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Media/VideoFrames.hpp"
#include "Media/VideoProbe.hpp"
#include "Skyloom/SystemWallpaper/ExtensionLibrary.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace fs = std::filesystem;
using namespace vividra;

namespace {

using namespace std::chrono_literals;

// One small clip for the whole program.
const fs::path& sharedClip() {
    static test::TempDir folder;
    static const fs::path clip = test::makeVideo(folder / "clip.mp4", {.width = 64, .height = 36, .seconds = 0.5});
    return clip;
}

enum class Kind { fifo, deviceLink, folder };

const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::fifo: return "a FIFO";
        case Kind::deviceLink: return "a link to /dev/zero";
        case Kind::folder: return "a folder";
    }
    return "";
}

void makeSpecial(const fs::path& path, Kind kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
        case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Kind::deviceLink: fs::create_symlink("/dev/zero", path); break;
        case Kind::folder: fs::create_directory(path); break;
    }
}

// Should a reader block on a FIFO after all, a writer comes by after 10 s and lets it go,
// so that the test fails instead of hanging.
class FifoRescue {
public:
    explicit FifoRescue(fs::path fifo)
        : thread_([this, fifo = std::move(fifo)](std::stop_token stop) {
              for (int i = 0; i < 100 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
              if (stop.stop_requested()) return;
              rescued_ = true;
              const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
              if (writer >= 0) ::close(writer);
          }) {}
    bool rescued() const { return rescued_; }

private:
    std::atomic<bool> rescued_ = false;
    std::jthread thread_;
};

// Runs `road` on `special` and expects the file system's refusal, at once.
void expectRefusedAtOnce(const fs::path& special, Kind kind, const std::function<void()>& road) {
    FifoRescue rescue(special);
    const auto start = std::chrono::steady_clock::now();
    try {
        road();
        ADD_FAILURE() << "it was taken";
    } catch (const fs::filesystem_error& error) {
        const std::errc expected = kind == Kind::folder ? std::errc::is_a_directory : std::errc::invalid_argument;
        EXPECT_EQ(error.code(), expected) << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
    }
    EXPECT_FALSE(rescue.rescued()) << "the road blocked";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.insert(entry->path().filename().string());
    return names;
}

}  // namespace

// Every road that opens media takes a regular file only: an original found in
// "Imports", "Downloads" or "Seed" that is a FIFO, a device or a folder, the probe's
// input, a stills source, an import's source and a deployment's source all fail with the
// file system's error without waiting for a writer.
TEST(HostileFilesTest, SpecialFilesFailEveryRoadAtOnce) {
    const std::array kinds{Kind::fifo, Kind::deviceLink, Kind::folder};
    for (const Kind kind : kinds) {
        SCOPED_TRACE(nameOf(kind));
        test::TempDir data;
        test::TempDir resources;
        test::TempDir user;
        MediaStore store(data.path(), resources.path(), std::nullopt);

        const fs::path seed = resources / "Seed" / "7.mp4";
        makeSpecial(seed, kind);
        Wallpaper wallpaper(7, "Seven", 1, 64, 36, 1, 0.5, "", 0, 0, false, false, "", "", std::nullopt, std::nullopt);
        expectRefusedAtOnce(seed, kind, [&] {
            const fs::path original = test::await(store.resolve(wallpaper, /*download*/ false));
            videoProbe::videoInfo(original);
        });

        const fs::path input = user / "probe.mp4";
        makeSpecial(input, kind);
        expectRefusedAtOnce(input, kind, [&] { videoProbe::videoInfo(input); });
        expectRefusedAtOnce(input, kind, [&] { videoFrames::frameAt(input, 0, 64, 64, {}); });
        EXPECT_FALSE(imageDecoding::decode(input).has_value());

        DesktopStillStore stills(data / "Desktop Stills");
        expectRefusedAtOnce(input, kind, [&] { test::await(stills.image(input)); });

        expectRefusedAtOnce(input, kind, [&] { test::await(store.importFile(input)); });
        EXPECT_TRUE(entriesOf(data / "Imports").empty());

        test::TempDir documents;
        Wallpaper video = wallpaper;
        expectRefusedAtOnce(input, kind, [&] {
            extensionLibrary::deploy(documents.path(), video, input, user / "poster.jpg",
                                     platform::SystemClock::shared(), {});
        });
        EXPECT_TRUE(entriesOf(documents / "videos").empty());
    }
}

TEST(HostileFilesTest, ThePixelBoundLeavesRoomFor8K) {
    const struct {
        std::int64_t width;
        std::int64_t height;
        bool within;
    } cases[] = {
        {7680, 4320, true},   {8192, 4320, true},    {8192, 4608, true},  {4608, 8192, true},
        {8193, 4608, false},  {16384, 2000, true},   {16385, 1, false},   {1, 16385, false},
        {0, 1080, false},     {1920, -1, false},     {60000, 60000, false},
    };
    for (const auto& [width, height, within] : cases) {
        EXPECT_EQ(mediaInput::withinPixelBound(width, height), within) << width << " x " << height;
    }
}

namespace {

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendChunk(std::string& out, std::string_view type, std::string_view data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + std::string(data);
    out += typed;
    appendBigEndian(out, crc32(typed));
}

// A PNG of a few hundred bytes whose header declares `side` x `side` RGBA pixels; its
// image data is a short zlib stream of zeros (rows that are never complete).
fs::path writePictureBomb(const fs::path& file, std::uint32_t side) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    appendBigEndian(header, side);
    appendBigEndian(header, side);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    appendChunk(png, "IHDR", header);
    // zlib: one stored block of 64 zero bytes, then its Adler-32.
    std::string idat("\x78\x01\x01\x40\x00\xbf\xff", 7);
    idat += std::string(64, '\0');
    appendBigEndian(idat, 0x00400001u);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", "");
    platform::files::writeAtomically(file, png);
    return file;
}

// A figure of /proc/self/status in bytes ("VmSize:", "VmPeak:").
std::int64_t memoryFigure(const std::string& name) {
    const std::string status = platform::files::read("/proc/self/status", 1 << 20);
    const auto at = status.find(name);
    return std::stoll(status.substr(at + name.size())) * 1024;
}

}  // namespace

// A tiny PNG that declares 16,000 x 16,000 pixels (a 1 GiB RGBA frame, within what
// FFmpeg itself allows) is refused from its header. In a child process (a fresh address
// space to watch), decoding it as a picture, probing it and taking its frame must leave
// the peak of mapped memory within 256 MiB: a frame allocated, even untouched, would
// raise it by a gibibyte.
TEST(HostileFilesTest, APictureBombIsRefusedBeforeItsFrameIsAllocated) {
    test::TempDir folder;
    const fs::path bomb = writePictureBomb(folder / "bomb.png", 16000);
    ASSERT_LT(fs::file_size(bomb), 300u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr std::int64_t margin = std::int64_t{256} << 20;
        const std::int64_t before = memoryFigure("VmSize:");
        if (memoryFigure("VmPeak:") - before > margin) ::_exit(20);  // an old peak would hide a new one
        const auto grew = [&] { return memoryFigure("VmPeak:") - before > margin; };
        try {
            if (imageDecoding::decode(bomb)) ::_exit(11);
        } catch (...) {
            ::_exit(12);
        }
        if (grew()) ::_exit(13);
        try {
            videoProbe::videoInfo(bomb);
            ::_exit(14);
        } catch (const MediaFailure& failure) {
            if (std::string(failure.what()) != mediaFailureText::noVideoTrack) ::_exit(15);
        } catch (...) {
            ::_exit(16);
        }
        if (grew()) ::_exit(17);
        try {
            videoFrames::frameAt(bomb, 0, 1600, 1000, {});
            ::_exit(18);
        } catch (const FrameError&) {
        } catch (...) {
            ::_exit(19);
        }
        ::_exit(grew() ? 21 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "13, 17, 21: a frame was allocated (decode, probe, frame)";

    // An import of it fails with the probe's words and leaves nothing.
    test::TempDir data;
    test::TempDir resources;
    MediaStore store(data.path(), resources.path(), std::nullopt);
    try {
        test::await(store.importFile(bomb));
        ADD_FAILURE() << "the bomb was imported";
    } catch (const MediaFailure& failure) {
        EXPECT_STREQ(failure.what(), mediaFailureText::noVideoTrack);
    }
    EXPECT_TRUE(entriesOf(data / "Imports").empty());
}

// The imports lock of the data folder is a regular file: a FIFO or a folder in its place
// fails the import at once and stays (a lock is never replaced under its holders).
TEST(HostileFilesTest, AnImportsLockThatIsNoFileFailsTheImportAtOnce) {
    for (const Kind kind : {Kind::fifo, Kind::folder}) {
        SCOPED_TRACE(nameOf(kind));
        test::TempDir data;
        test::TempDir resources;
        MediaStore store(data.path(), resources.path(), std::nullopt);
        const fs::path lock = data / MediaStore::importsLockName;
        makeSpecial(lock, kind);
        expectRefusedAtOnce(lock, kind, [&] { test::await(store.importFile(sharedClip())); });
        EXPECT_TRUE(entriesOf(data / "Imports").empty());
        EXPECT_EQ(fs::symlink_status(lock).type(), kind == Kind::fifo ? fs::file_type::fifo : fs::file_type::directory);
    }
}

// A disk that fills up during the copy (here: a file size limit on the process) fails
// the import with the file system's error and leaves "Imports" as it was.
TEST(HostileFilesTest, ACopyThatFailsHalfwayLeavesImportsAsItWas) {
    test::TempDir data;
    test::TempDir resources;
    MediaStore store(data.path(), resources.path(), std::nullopt);
    const Wallpaper kept = test::await(store.importFile(sharedClip()));
    const std::set<std::string> before = entriesOf(data / "Imports");
    ASSERT_EQ(before.size(), 2u);

    test::TempDir user;
    const fs::path large = user.write("large.mp4", std::string(1 << 20, 'v'));
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{256 * 1024, original.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        test::await(store.importFile(large));
        ADD_FAILURE() << "the import passed the limit";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(entriesOf(data / "Imports"), before);
    EXPECT_TRUE(kept.localFilename);
}

// At start, what killed imports left goes: every entry of "Imports" that no saved record
// names (temporary copies, posters, the poster writer's hidden file), never a named one
// nor a folder; and nothing at all while another process uses the imports.
TEST(HostileFilesTest, LeftoversOfKilledImportsGoUnlessAnotherProcessImports) {
    for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "another process holds the imports" : "alone");
        test::TempDir data;
        test::TempDir resources;
        const std::set<std::string> named{"-12.mp4", "-12-poster.jpg", "-34.png", "-34-poster.jpg"};
        for (const std::string& name : named) data.write("Imports/" + name, "kept");
        const std::set<std::string> litter{uuid::random() + ".mov", "-56-poster.jpg",
                                           ".-56-poster.jpg.0123456789abcdef.tmp", "-56.mov"};
        for (const std::string& name : litter) data.write("Imports/" + name, "left");
        fs::create_directories(data / "Imports" / "folder");

        platform::FileDescriptor other;
        if (otherProcess) {
            other = platform::FileDescriptor(
                ::open((data / MediaStore::importsLockName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
            ASSERT_EQ(::flock(other.get(), LOCK_SH), 0);
        }
        MediaStore store(data.path(), resources.path(), std::nullopt);
        test::await(store.removeImportLeftovers(named));

        std::set<std::string> expected = named;
        expected.insert("folder");
        if (otherProcess) expected.insert(litter.begin(), litter.end());
        EXPECT_EQ(entriesOf(data / "Imports"), expected);

        // The store now shares the imports: a later process finds them in use.
        const platform::FileDescriptor later(
            ::open((data / MediaStore::importsLockName).c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_NE(::flock(later.get(), LOCK_EX | LOCK_NB), 0);
    }
}

// Deployments killed halfway leave ".staging-<id>" folders in the extension's library;
// they go at start unless a deployment of any process is still at work.
TEST(HostileFilesTest, StagingFoldersOfKilledDeploymentsGoUnlessOneIsAtWork) {
    for (const bool deploying : {false, true}) {
        SCOPED_TRACE(deploying ? "a deployment runs" : "none runs");
        test::TempDir documents;
        const std::string video = uuid::random();
        documents.write("videos/" + video + "/metadata.json", "{}");
        documents.write("videos/.staging-" + uuid::random() + "/7.mp4", "half");
        documents.write("videos/.staging-" + uuid::random() + "/metadata.json", "{}");
        documents.write("videos/library.json", "{}");

        platform::FileDescriptor running;
        if (deploying) {
            running = platform::FileDescriptor(::open((documents / "videos").c_str(), O_RDONLY | O_DIRECTORY));
            ASSERT_EQ(::flock(running.get(), LOCK_SH), 0);
        }
        extensionLibrary::removeLeftovers(documents.path());
        EXPECT_EQ(entriesOf(documents / "videos").size(), deploying ? 4u : 2u);
        EXPECT_TRUE(fs::exists(documents / "videos" / video / "metadata.json"));
    }
}
