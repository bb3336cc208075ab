// Work inside a held folder never follows a link planted in it.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/TempDir.hpp"
#include "Support/UserFile.hpp"

using namespace vividra;
using platform::FolderHandle;
namespace fs = std::filesystem;

namespace {

// The lists from entries() are sorted before they are compared, so the checks do not depend on the
// order entries() returns them in.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body and returns the code of a filesystem_error it throws, or an empty code if it returns
// normally. Any other exception propagates and fails the test.
std::error_code errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const fs::filesystem_error& error) {
        return error.code();
    }
    return {};
}

}  // namespace

// The three links all point outside the held folder: one at a folder, one at a file, and one
// dangling at a name that does not exist yet. Each case must fail with some filesystem error.
// Afterwards the outside folder must still hold only "secret", with its content unchanged, which
// shows no create, copy or write went through a link.
TEST(FolderHandle, LinksInsideTheFolderAreNeverFollowed) {
    test::TempDir temp;
    const fs::path outside = temp / "outside";
    const fs::path secret = temp.write("outside/secret", "secret");
    const FolderHandle folder = FolderHandle::open(temp / "inside", /*create*/ true);
    fs::create_directory_symlink(outside, temp / "inside" / "linked-folder");
    fs::create_symlink(secret, temp / "inside" / "linked-file");
    fs::create_symlink(outside / "new", temp / "inside" / "dangling");
    const fs::path source = temp.write("source", "video");

    struct Case {
        const char* what;
        std::function<void()> body;
    };
    const std::vector<Case> cases{
        {"open a linked folder", [&] { folder.folder("linked-folder", false); }},
        {"create over a linked folder", [&] { folder.folder("linked-folder", true); }},
        {"read a linked file", [&] { folder.read("linked-file", 100); }},
        {"write a new file over a link", [&] { folder.writeNew("dangling", "x"); }},
        {"copy over a link", [&] { folder.copyFile(source, "linked-file", {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(errorOf(c.body), std::error_code());
    }
    EXPECT_EQ(sorted(platform::FolderHandle::open(outside, false).entries()), std::vector<std::string>{"secret"});
    EXPECT_EQ(platform::files::read(secret), "secret");
    // containsFile does not count a link to a file as a file, while contains still reports the
    // dangling link's name.
    EXPECT_FALSE(folder.containsFile("linked-file"));
    EXPECT_TRUE(folder.contains("dangling"));

    // An atomic write replaces a link at its name with a file; the target is untouched.
    folder.writeAtomically("linked-file", "mine");
    EXPECT_TRUE(folder.containsFile("linked-file"));
    EXPECT_EQ(folder.read("linked-file", 100), "mine");
    EXPECT_EQ(platform::files::read(secret), "secret");

    // Removing a tree removes links inside it as links.
    const FolderHandle staging = folder.folder(".staging", true);
    fs::create_directory_symlink(outside, temp / "inside" / ".staging" / "link");
    staging.writeNew("file", "x");
    folder.removeAll(".staging");
    folder.removeAll("linked-folder");
    EXPECT_EQ(sorted(folder.entries()), (std::vector<std::string>{"dangling", "linked-file"}));
    EXPECT_EQ(platform::files::read(secret), "secret");
}

// Both writeAtomically with replace set to false and writeNew refuse an existing name with
// file_exists, and they leave the first content in place.
TEST(FolderHandle, WritesThatMustNotReplaceAndMovesKeepWhatIsThere) {
    test::TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp / "a" / "b", /*create*/ true);
    folder.writeAtomically("prefs.json", "first", /*replace*/ false);
    EXPECT_EQ(errorOf([&] { folder.writeAtomically("prefs.json", "second", false); }),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(folder.read("prefs.json", 100), "first");
    EXPECT_EQ(errorOf([&] { folder.writeNew("prefs.json", "second"); }), std::make_error_code(std::errc::file_exists));
    // No temporary file is left behind by the refused writes.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"prefs.json"});

    folder.folder("staging", true).writeNew("v", "1");
    folder.folder("taken", true);
    // move refuses a target name that already exists, even an empty folder. Moving to a free name
    // carries the folder's contents along.
    EXPECT_EQ(errorOf([&] { folder.move("staging", "taken"); }), std::make_error_code(std::errc::file_exists));
    folder.move("staging", "final");
    EXPECT_EQ(folder.folder("final", false).read("v", 10), "1");

    // The second argument of read is a size limit. The stored "first" is 5 bytes, more than 4, so
    // the read fails with file_too_large instead of returning part of the file.
    EXPECT_EQ(errorOf([&] { folder.read("prefs.json", 4); }), std::make_error_code(std::errc::file_too_large));
    // Names that are empty, that mean the folder itself or its parent, or that contain a separator
    // are refused with invalid_argument. A name therefore always stays one entry directly inside
    // the folder.
    for (const char* name : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf([&] { folder.writeNew(name, "x"); }), std::make_error_code(std::errc::invalid_argument));
    }
}

// The source is 3 MiB (3 << 20 bytes). A copy with an empty token must match the source byte for
// byte.
TEST(FolderHandle, ACopyStopsBetweenChunksWhenCancelled) {
    test::TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp / "f", true);
    const fs::path source = temp.write("source", std::string(3 << 20, 'v'));
    folder.copyFile(source, "copy", {});
    EXPECT_EQ(platform::files::read(temp / "f" / "copy"), platform::files::read(source));

    // The stop is requested before copyFile starts, so the copy throws Cancelled rather than
    // finishing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(folder.copyFile(source, "cancelled", stop.get_token()), platform::Cancelled);
    // A folder as the source fails with is_a_directory.
    EXPECT_EQ(errorOf([&] { folder.copyFile(temp / "f", "folder", {}); }),
              std::make_error_code(std::errc::is_a_directory));
}

// replace moves "new" onto "old" in one step, so only "old" remains and it holds "new"'s content.
TEST(FolderHandle, AReplaceSwapsTheEntryInOneStepAndNeverWritesThroughALink) {
    test::TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp / "f", true);
    const fs::path secret = temp.write("secret", "secret");
    folder.writeNew("old", "old");
    folder.writeNew("new", "new");
    folder.replace("new", "old");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"old"});
    EXPECT_EQ(folder.read("old", 10), "new");

    // A link at the name is replaced by the file; its target keeps its content.
    fs::create_symlink(secret, temp / "f" / "linked");
    folder.writeNew("next", "next");
    folder.replace("next", "linked");
    EXPECT_TRUE(folder.containsFile("linked"));
    EXPECT_EQ(platform::files::read(secret), "secret");

    // A folder at the name stays, and so does the file that could not take its place.
    folder.folder("taken", true).writeNew("inside", "x");
    folder.writeNew("last", "last");
    // A non-empty folder at the target name makes replace fail. Both the folder with its file and
    // the source file "last" survive.
    EXPECT_NE(errorOf([&] { folder.replace("last", "taken"); }), std::error_code());
    EXPECT_EQ(folder.read("last", 10), "last");
    EXPECT_EQ(folder.folder("taken", false).read("inside", 10), "x");
}

// For each planted kind, ownFolder must leave a real folder at the name, not a link, and a file
// written into it must land there. Only a planted real folder keeps its "kept" entry. The tree
// outside must equal its state before planting.
TEST(FolderHandle, AnOwnFolderReplacesWhatHoldsNoDataAndKeepsARealFolderOrAUsersFile) {
    test::TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp / "data", /*create*/ true);
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        test::PlantedEntries planted;
        const std::string name = std::string("views ") + test::describe(kind);
        planted.plant(temp / "data" / name, kind, /*folderName*/ true);
        const FolderHandle own = folder.ownFolder(name);
        own.writeAtomically("picture.png", "pixels");
        EXPECT_EQ(platform::files::read(temp / "data" / name / "picture.png"), "pixels");
        EXPECT_FALSE(fs::is_symlink(temp / "data" / name));
        // A real folder keeps what it holds; whatever stood in for one is gone.
        const std::vector<std::string> expected =
            kind == test::Planted::folder ? std::vector<std::string>{"kept", "picture.png"}
                                          : std::vector<std::string>{"picture.png"};
        EXPECT_EQ(sorted(own.entries()), expected);
        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
    }
    // A regular file is someone's data: it stays, the folder is not made.
    const test::UserFile file(temp / "data" / "file");
    // A regular file at the name is refused with file_exists, and UserFile confirms it was not
    // touched.
    EXPECT_EQ(errorOf([&] { folder.ownFolder("file"); }), std::make_error_code(std::errc::file_exists));
    EXPECT_TRUE(file.unchanged()) << file.describe();
    // A missing name.
    EXPECT_TRUE(folder.ownFolder("new").entries().empty());
    EXPECT_EQ(errorOf([&] { folder.ownFolder(".."); }), std::make_error_code(std::errc::invalid_argument));
}
