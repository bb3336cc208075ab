// The extension's own files against what another program can plant in its container:
// links where its folders and files should be (nothing outside is read as an entry,
// written or deleted) and FIFOs at the names it writes (never waited on).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Platform/FileSystem/FileDescriptor.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Host/SpiralRecovery.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

using namespace vividra;
namespace fs = std::filesystem;
using extension::ExtensionLog;
using extension::SpiralRecovery;
using extension::VideoLibrary;

namespace {

const std::string firstId = "11111111-1111-4111-8111-111111111111";
const std::string secondId = "22222222-2222-4222-8222-222222222222";
const std::string thirdId = "33333333-3333-4333-8333-333333333333";

// Every entry below `root` (links as links) with the content of its regular files, so
// that a test sees any change outside the container.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> result;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            result[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            result[name] = platform::files::read(it->path());
        } else {
            result[name] = it->is_directory() ? "<folder>" : "<special>";
        }
    }
    return result;
}

void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

bool isFifo(const fs::path& path) { return fs::is_fifo(fs::symlink_status(path)); }

class ExtensionFileSafetyTest : public ::testing::Test {
protected:
    ExtensionFileSafetyTest() {
        fs::create_directories(documents());
        // A user's folder outside the container, shaped like a library so that anything
        // that follows a link into it would find entries to prune, repair or rewrite.
        fs::create_directories(outside() / firstId);  // empty: a scan would prune it
        temp.write("Outside/" + secondId + "/Letter.mov", "a user's own video");  // no metadata: repaired
        temp.write("Outside/" + thirdId + "/notes.txt", "a user's file");  // no video: pruned
        temp.write("Outside/precious.json", "{\"mine\":true}");
        before = tree(outside());
    }

    fs::path documents() const { return temp / "Documents"; }
    fs::path videos() const { return documents() / "videos"; }
    fs::path outside() const { return temp / "Outside"; }
    int logged(const std::string& text) const { return test::logCount(log, text); }

    test::TempDir temp;
    platform::ManualClock clock{978'307'200.0 + 1000.0};
    ExtensionLog log{temp / "Logs", clock};
    std::map<std::string, std::string> before;
};

}  // namespace

TEST_F(ExtensionFileSafetyTest, ALinkedVideosFolderIsRefusedAndNothingBehindItChanges) {
    fs::create_directory_symlink(outside(), videos());
    VideoLibrary library(documents(), clock, log);

    library.scan();
    EXPECT_TRUE(library.entries().empty());
    EXPECT_EQ(logged("[VideoLibrary] Refusing videos folder"), 1);
    EXPECT_FALSE(library.addVideo(temp.write("new.mp4", "bytes")));
    library.removeVideo(firstId);
    library.removeVideo(secondId);
    library.updateMetadata(secondId, 2, 30, {64, 36});

    EXPECT_TRUE(fs::is_symlink(videos()));
    EXPECT_EQ(tree(outside()), before);
}

TEST_F(ExtensionFileSafetyTest, LinkedEntryFoldersAreSkippedAndRemovingOneRemovesOnlyTheLink) {
    fs::create_directories(videos());
    for (const std::string& id : {firstId, secondId, thirdId}) fs::create_directory_symlink(outside() / id, videos() / id);
    VideoLibrary library(documents(), clock, log);

    library.scan();
    EXPECT_TRUE(library.entries().empty());
    EXPECT_EQ(logged("[VideoLibrary] Skipping linked entry: "), 3);
    library.updateMetadata(secondId, 2, 30, {64, 36});
    EXPECT_EQ(tree(outside()), before);

    library.removeVideo(secondId);
    EXPECT_FALSE(fs::exists(fs::symlink_status(videos() / secondId)));
    EXPECT_EQ(tree(outside()), before);
}

// What stands at an entry's "metadata.json": never written through, never waited on; the
// entry is still listed from its video, and the planted entry stays as it was.
TEST_F(ExtensionFileSafetyTest, MetadataThatIsALinkOrAFifoIsRefusedWithALine) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Case> cases{
        {"a link to a user's file", [&](const fs::path& at) { fs::create_symlink(outside() / "precious.json", at); }},
        {"a dangling link", [&](const fs::path& at) { fs::create_symlink(outside() / "made-by-us.json", at); }},
        {"a FIFO", [&](const fs::path& at) { makeFifo(at); }},
    };
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.what);
        fs::remove_all(videos());
        temp.write("Documents/videos/" + firstId + "/Aurora.mp4", "the bytes of a video");
        const fs::path metadata = videos() / firstId / "metadata.json";
        planted.plant(metadata);
        const auto kept = fs::symlink_status(metadata).type();
        const int refusals = logged("[VideoLibrary] Refusing to write metadata.json of " + firstId);

        VideoLibrary library(documents(), clock, log);
        library.scan();  // the repair would write the metadata
        ASSERT_EQ(library.entries().size(), 1u);
        EXPECT_EQ(library.entries()[0].filename, "Aurora.mp4");
        library.updateMetadata(firstId, 2, 30, {64, 36});

        EXPECT_EQ(logged("[VideoLibrary] Refusing to write metadata.json of " + firstId), refusals + 2);
        EXPECT_EQ(fs::symlink_status(metadata).type(), kept);
        EXPECT_EQ(tree(outside()), before);
    }
}

TEST_F(ExtensionFileSafetyTest, ALegacyVideoThatIsALinkIsNotMigrated) {
    fs::create_symlink(outside() / secondId / "Letter.mov", documents() / "wallpaper.mov");
    VideoLibrary library(documents(), clock, log);
    library.scan();
    EXPECT_TRUE(library.entries().empty());
    EXPECT_EQ(logged("[VideoLibrary] Not migrating legacy wallpaper.mov: not a regular file"), 1);
    EXPECT_TRUE(fs::is_symlink(documents() / "wallpaper.mov"));
    EXPECT_EQ(tree(outside()), before);
}

// The log at "extension.log": a link or a FIFO standing there is replaced by the log's own
// file, never written through and never waited on (with a reader on the FIFO or without).
TEST_F(ExtensionFileSafetyTest, TheLogNeverWritesThroughALinkOrIntoAFifo) {
    struct Case {
        std::string what;
        bool fifo;
        bool reader;
    };
    for (const Case& planted : {Case{"a link to a user's file", false, false}, Case{"a FIFO without a reader", true, false},
                                Case{"a FIFO with a reader", true, true}}) {
        SCOPED_TRACE(planted.what);
        const test::TempDir container;
        const fs::path at = container / "extension.log";
        platform::FileDescriptor reader;
        if (planted.fifo) {
            makeFifo(at);
            if (planted.reader) reader = platform::FileDescriptor(::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        } else {
            fs::create_symlink(outside() / "precious.json", at);
        }

        ExtensionLog planted_log(container.path(), clock);
        planted_log.write("one");
        planted_log.write("two");

        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(test::occurrences(platform::files::read(at), "] "), 2);
        if (reader.isOpen()) {
            char byte = 0;
            EXPECT_EQ(::read(reader.get(), &byte, 1), 0);  // nothing went into the FIFO, and its writer is gone
        }
        EXPECT_EQ(tree(outside()), before);
    }
}

// "skyloom-last-recovery": the signal still goes out, the planted entry stays, the user's
// file is untouched and the refusal is logged.
TEST_F(ExtensionFileSafetyTest, TheRecoveryTimeIsNeverWrittenThroughALinkNorIntoAFifo) {
    struct Case {
        std::string what;
        int kind;  // 0 link, 1 FIFO without a reader, 2 FIFO with a reader
    };
    for (const Case& planted : {Case{"a link to a user's file", 0}, Case{"a FIFO without a reader", 1},
                                Case{"a FIFO with a reader", 2}}) {
        SCOPED_TRACE(planted.what);
        const test::TempDir container;
        const fs::path at = container / SpiralRecovery::lastRecoveryFilename;
        platform::FileDescriptor reader;
        if (planted.kind == 0) {
            fs::create_symlink(outside() / "precious.json", at);
        } else {
            makeFifo(at);
            if (planted.kind == 2) reader = platform::FileDescriptor(::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        }
        ExtensionLog containerLog(container.path(), clock);
        const platform::NotificationCenter notifications(container / "notify");
        SpiralRecovery recovery(container.path(), clock, notifications, containerLog);

        for (int i = 0; i < SpiralRecovery::threshold; ++i) recovery.noteEmptyConnection(4242);

        EXPECT_EQ(test::logCount(containerLog, "  [spiral] Refusing to write skyloom-last-recovery"), 1);
        EXPECT_EQ(test::logCount(containerLog, "  [spiral] STUCK — "), 1);
        EXPECT_EQ(planted.kind == 0, fs::is_symlink(at));
        EXPECT_EQ(planted.kind != 0, isFifo(at));
        if (reader.isOpen()) {
            char byte = 0;
            EXPECT_EQ(::read(reader.get(), &byte, 1), 0);
        }
        EXPECT_EQ(tree(outside()), before);
    }
}
