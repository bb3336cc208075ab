/*
 * Exercises the file helpers, and the loaders built on them, against real files in temporary
 * folders. The tests cover atomic writes through a hidden temporary file, linking a written file
 * under a second name only while it is still the version written, and removing temporary files
 * left by dead writers. They also cover bounded reads, refusing a symbolic link at the last path
 * component, and a FIFO in place of each file that the state, ledger, catalogue, defaults,
 * integrity and download code read. The tests change permissions, create FIFOs and symlinks, take
 * flock locks and read /proc, so they rely on POSIX and Linux behaviour.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperCore/Delivery/VerificationLedger.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"
#include "WallpaperCore/Support/Files.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

TEST(Files, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const fs::path target = dir / "state.json";
    files::writeAtomically(target, "first");
    // The length 15 is passed so that the string keeps its embedded NUL. Reading it back then
    // proves the write is byte-exact.
    files::writeAtomically(target, std::string("second\0with nul", 15));
    EXPECT_EQ(files::read(target), std::string("second\0with nul", 15));
    std::size_t entries = 0;
    // The loop counts every entry, so a temporary file left by either write would make the count
    // exceed 1.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Files, AWrittenFileIsLinkedAsASecondNameOnlyWhileItIsTheVersionWritten) {
    test::TempDir dir;
    const fs::path source = dir / "state.json";
    const fs::path target = dir / "state.backup.json";
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) found.push_back(entry.path().filename());
        // Sorting makes the comparison with a literal list independent of directory order.
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto inode = [](const fs::path& file) {
        struct stat status {};
        // lstat reports a symbolic link's own inode rather than its target's, and 0 stands for a
        // missing file.
        return ::lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };

    // The FileVersion returned by the write is what linkAtomically later checks the current source
    // against. The link succeeds here, and the equal inodes show target became a hard link to
    // source.
    const files::FileVersion version = files::writeAtomically(source, "first");
    // A pre-existing backup shows that the link replaces whatever is at target instead of failing
    // because the name is taken.
    dir.write("state.backup.json", "older");
    ASSERT_TRUE(files::linkAtomically(source, version, target));
    EXPECT_EQ(inode(target), inode(source));
    EXPECT_EQ(files::read(target), "first");
    // Replacing the source by the writer leaves the second name as it was.
    files::writeAtomically(source, "second");
    // The writer's replace gives source a new inode, so the hard-linked target keeps the old
    // bytes.
    EXPECT_EQ(files::read(target), "first");
    // Only the two names remain, so neither the write nor the link left a temporary file.
    EXPECT_EQ(names(), (std::vector<std::string>{"state.backup.json", "state.json"}));

    // Any change since the version was taken refuses the link and changes nothing.
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // Each change alters source after the write in a different way that the version check must
    // catch: a new inode; new bytes of the same length ("{{{{{{" and "valid!" are both 6) with the
    // modification time restored; new permission bits; or a symlink in place of the file.
    const Change changes[] = {
        {"replaced by another writer", [&] { files::writeAtomically(source, "third"); }},
        {"rewritten in place, same size and time",
         [&] {
             // Saving and restoring the modification time makes size and mtime alone unable to
             // reveal the rewrite.
             const auto time = fs::last_write_time(source);
             dir.write("state.json", "{{{{{{");
             fs::last_write_time(source, time);
         }},
        {"permissions changed", [&] { fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write); }},
        {"a link in its place",
         [&] {
             // The symlink points at an ordinary readable file, so only its being a link can cause
             // the refusal.
             dir.write("elsewhere.json", "linked");
             fs::remove(source);
             fs::create_symlink(dir / "elsewhere.json", source);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each round starts from a fresh source and backup, so that whatever the previous change
        // left at source does not affect this one.
        fs::remove(source);
        dir.write("state.backup.json", "kept");
        const files::FileVersion written = files::writeAtomically(source, "valid!");
        change.make();
        // A refused link must leave target's old content in place and leave no temporary file
        // behind.
        EXPECT_FALSE(files::linkAtomically(source, written, target));
        EXPECT_EQ(files::read(target), "kept");
        for (const auto& name : names()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
        // fs::remove returns false rather than throwing when the file is absent, which it is in
        // every round except the symlink one.
        fs::remove(dir / "elsewhere.json");
    }
}

TEST(Files, FailuresAreFilesystemErrorsAndKeepTheOldContent) {
    test::TempDir dir;
    // Failures surface as std::filesystem::filesystem_error, both for a missing file and for a
    // missing parent folder.
    EXPECT_THROW(files::read(dir / "missing"), fs::filesystem_error);
    EXPECT_THROW(files::writeAtomically(dir / "no-folder" / "x.json", "x"), fs::filesystem_error);

    const fs::path target = dir.write("locked/keep.json", "old");
    // A folder that can only be read and searched forbids creating the temporary file. The write
    // therefore fails before the target changes, and the old content stays.
    fs::permissions(target.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root ignores folder permissions
        EXPECT_THROW(files::writeAtomically(target, "new"), fs::filesystem_error);
        EXPECT_EQ(files::read(target), "old");
    }
}

}  // namespace

namespace {

// Runs `read` against a FIFO that no one writes to; it must give up at once with an
// error. Should it block instead, a writer is let in after 20 s so that the test ends.
void expectReadGivesUpAtOnce(const fs::path& fifo, const std::function<void()>& read, const std::string& what) {
    SCOPED_TRACE(what);
    fs::create_directories(fifo.parent_path());
    // The FIFO is created owner-only, and nothing opens its write end. A reader that opened it
    // blocking would wait for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read runs on its own thread so the test thread can time it out.
    auto reading = std::async(std::launch::async, read);
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opening the write end non-blocking releases a reader stuck in open. With no reader
        // waiting, this open fails, and the failure is ignored.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        reading.wait();
        ADD_FAILURE() << "reading a FIFO blocked";
    }
    // get rethrows any exception the read let escape, which fails the test. The expectations
    // themselves run inside each lambda.
    reading.get();
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo) << "the FIFO is left where it was";
}

// Each block puts a FIFO where one consumer expects a regular file and states that consumer's own
// error behaviour. files::read throws invalid_argument, the state load reports unreadable with its
// prefixed message, and the ledger loads empty. The manifest falls back to the shipped copy, and
// defaults read as absent but still accept a set. Integrity checking and the downloader throw
// without any transfer.
TEST(Files, AFifoInPlaceOfADocumentOrAMediaFileGivesItsReadErrorAtOnce) {
    test::TempDir dir;
    expectReadGivesUpAtOnce(dir / "plain", [&] {
        try {
            files::read(dir / "plain");
            ADD_FAILURE() << "a FIFO was read";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument);
        }
    }, "files::read");

    expectReadGivesUpAtOnce(dir / "state" / "state.json", [&] {
        const StateLoadResult result = StateRepository(dir / "state").load();
        EXPECT_EQ(result.kind, StateLoadResult::Kind::unreadable);
        EXPECT_EQ(result.message, std::string(StateRepository::unreadablePrefix) +
                                      "The file \u201Cstate.json\u201D couldn\u2019t be opened." +
                                      std::string(StateRepository::preservedSuffix));
    }, "state.json");

    expectReadGivesUpAtOnce(dir / "verified-assets.json", [&] {
        EXPECT_EQ(VerificationLedger::load(dir / "verified-assets.json").count(), 0u);
    }, "verified-assets.json");

    test::TempDir resources;
    // A second folder holds the shipped catalogue, so MediaManifest::load still has a valid source
    // when the cached copy in dir is a FIFO.
    resources.write("media-manifest.json", json::writePretty(test::sampleCatalog()));
    expectReadGivesUpAtOnce(dir / "media-manifest.json", [&] {
        const auto manifest = MediaManifest::load(resources.path(), dir.path());
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->version, test::sampleCatalog()["version"].get<std::string>());  // the shipped copy
    }, "cached catalogue");

    expectReadGivesUpAtOnce(dir / "defaults.json", [&] {
        platform::JsonFileUserDefaults defaults(dir / "defaults.json");
        EXPECT_EQ(defaults.object("LibraryPath"), std::nullopt);
        // set must also return, and the check after this block expects the FIFO still in place
        // afterwards.
        defaults.set("LibraryPath", "/x");
    }, "user defaults");

    const std::string body = "frames";
    const MediaAsset asset = test::assetFor(body);
    expectReadGivesUpAtOnce(dir / "media.mp4", [&] {
        EXPECT_THROW(MediaIntegrity::verify(dir / "media.mp4", asset), fs::filesystem_error);
    }, "media file");

    expectReadGivesUpAtOnce(dir / "Downloads" / "42.mp4", [&] {
        int transfers = 0;
        // The transfer hook counts its calls and throws. The fetch therefore has to fail on the
        // FIFO at the destination without ever calling it, as the count of 0 confirms.
        AssetDownloader downloader(std::nullopt, AssetDownloader::Options{
            .transfer = [&](const Url&, const MediaAsset&, const fs::path&, HTTPFileTransfer::Report,
                            std::stop_token) -> fs::path {
                ++transfers;
                throw std::runtime_error("no transfer expected");
            }});
        EXPECT_THROW(downloader.fetch(asset, *Url::parse("https://media.example.com/" + asset.path),
                                      dir / "Downloads" / "42.mp4"),
                     fs::filesystem_error);
        EXPECT_EQ(transfers, 0);
    }, "download destination");
}

// A save killed before its rename leaves its hidden temporary file; the next cleaning
// removes it, but never the temporary file of a writer that is still at work.
TEST(Files, LeftoversOfDeadWritersGoAndLiveOnesStay) {
    test::TempDir dir;
    const fs::path target = dir.write("state.json", "{}");
    const fs::path dead = dir.write(".state.json.0123456789abcdef.tmp", "half");
    const fs::path unrelated = dir.write(".state.json.notours.tmp", "x");
    const fs::path otherFile = dir.write(".other.json.0123456789abcdef.tmp", "x");
    const fs::path live = dir.write(".state.json.fedcba9876543210.tmp", "being written");
    const int writer = ::open(live.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The exclusive flock stands for a writer still at work, and the test expects removeLeftovers
    // to leave that file alone.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    files::removeLeftovers(target);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::exists(otherFile));
    // The target itself is never treated as a leftover.
    EXPECT_EQ(files::read(target), "{}");

    ::close(writer);
    // Closing the descriptor releases the lock, so on the next pass the same file counts as dead
    // and is removed.
    files::removeLeftovers(target);
    EXPECT_FALSE(fs::exists(live));
}

// Bytes this process has read through read(2) so far (page cache included).
std::int64_t bytesRead() {
    // /proc files report a size of 0, so this read relies on the bound enforced while reading,
    // with 4,096 bytes as the cap.
    const std::string io = files::read("/proc/self/io", 4096);
    const auto at = io.find("rchar: ");
    // stoll parses the digits after "rchar: " and stops at the newline. -1 means the field was not
    // found.
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// A document past its bound is refused before a byte of it is read, however large it
// claims to be (a sparse file costs no disk), and one within the bound reads whole.
TEST(Files, ReadsAreBoundedAndALargerFileIsRefusedUnread) {
    test::TempDir dir;
    const fs::path sparse = dir / "skyloom-desktop.json";
    {
        const int file = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        // The file has no data blocks, so refusing it costs nothing, while reading it would pull 1
        // << 40 zero bytes.
        ASSERT_EQ(::ftruncate(file, std::int64_t{1} << 40), 0);  // 1 TiB of holes
        ::close(file);
    }
    // Every limit lies below the file size, down to one byte short, so each must throw
    // file_too_large.
    const struct {
        const char* name;
        std::size_t limit;
    } cases[] = {
        {"its own bound", std::size_t{1} << 20},
        {"the default bound", files::defaultReadLimit},
        {"one byte short", (std::size_t{1} << 40) - 1},
    };
    for (const auto& [name, limit] : cases) {
        SCOPED_TRACE(name);
        // rchar is compared before and after each attempt. Under 64 KiB read means the refusal
        // came from the size before reading, not from reading up to the limit, which in the first
        // row alone is 1 MiB.
        const std::int64_t before = bytesRead();
        try {
            files::read(sparse, limit);
            ADD_FAILURE() << "the file was read";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_too_large);
        }
        EXPECT_LT(bytesRead() - before, 64 * 1024) << "bytes were read";
    }
    const fs::path exact = dir.write("exact", std::string(1000, 'x'));
    // A file exactly at its limit reads whole, and one byte less throws, so the limit is
    // inclusive.
    EXPECT_EQ(files::read(exact, 1000).size(), 1000u);
    EXPECT_THROW(files::read(exact, 999), fs::filesystem_error);
    // Files whose size the system does not know are bounded while they are read.
    EXPECT_FALSE(files::read("/proc/self/status", 1 << 20).empty());
    // The 10-byte bound fails while reading, because the size reported up front says nothing here.
    EXPECT_THROW(files::read("/proc/self/status", 10), fs::filesystem_error);
}

// Refusing links: a link at the last component is an unreadable document, its target is
// not touched; links on the way to it (the caller's own folders) are followed.
TEST(Files, ALinkInPlaceOfTheDocumentIsRefusedWhenAsked) {
    test::TempDir dir;
    test::TempDir elsewhere;
    const fs::path outside = elsewhere.write("secret.json", "{\"outside\":true}");
    fs::create_symlink(outside, dir / "document.json");
    // The second link points at a device, so following it would be visible as an endless stream of
    // bytes.
    fs::create_symlink("/dev/zero", dir / "zero.json");
    fs::create_directories(dir / "real");
    dir.write("real/document.json", "{}");
    fs::create_directory_symlink(dir / "real", dir / "linked-folder");

    for (const char* name : {"document.json", "zero.json"}) {
        SCOPED_TRACE(name);
        try {
            files::read(dir / name, 1 << 20, files::Links::refuse);
            ADD_FAILURE() << "a link was followed";
        } catch (const fs::filesystem_error& error) {
            // With Links::refuse, both links are rejected with too_many_symbolic_link_levels
            // instead of being opened.
            EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
        }
    }
    EXPECT_EQ(files::read(dir / "document.json", 1 << 20), "{\"outside\":true}") << "followed by default";
    // A symlinked folder earlier in the path is still followed under refuse, and only the last
    // component is checked.
    EXPECT_EQ(files::read(dir / "linked-folder" / "document.json", 1 << 20, files::Links::refuse), "{}");
}

}  // namespace
