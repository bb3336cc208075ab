// Bookmarks find their folder again, notice when another file took its name, and
// refuse bytes that are no bookmark.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/FileSystem/Bookmarks.hpp"
#include "Support/TempDir.hpp"

using namespace vividra::platform;
using vividra::test::TempDir;
namespace fs = std::filesystem;

// A rename leaves the bookmark resolving to nothing. A new folder made under the old name then
// resolves again, but it is flagged stale. So a bookmark tells the folder it was made for apart
// from whatever now holds its path.
TEST(BookmarksTest, AFolderIsFoundAgainAndAReplacedOneIsStale) {
    TempDir temp;
    const fs::path folder = temp / "Skyloom Library";
    fs::create_directory(folder);
    const auto bookmark = bookmarks::make(folder);
    ASSERT_TRUE(bookmark);

    const auto resolved = bookmarks::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->location, folder);
    EXPECT_FALSE(resolved->stale);

    fs::rename(folder, temp / "moved");
    EXPECT_FALSE(bookmarks::resolve(*bookmark)) << "nothing at the location any more";
    fs::create_directory(folder);
    const auto replaced = bookmarks::resolve(*bookmark);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->stale) << "another folder took the name";
}

// Each variant differs from a valid bookmark of the temporary folder by one changed byte or by its
// length. Resolving must therefore check the whole encoding, its exact length and the stored path,
// not just a prefix. The list also covers empty bytes and a four-byte input.
TEST(BookmarksTest, BytesThatAreNoBookmarkAreRefused) {
    TempDir temp;
    const auto bookmark = *bookmarks::make(temp.path());
    auto truncated = bookmark;
    truncated.pop_back();
    auto longer = bookmark;
    longer.push_back('x');
    auto otherVersion = bookmark;
    otherVersion[4] = 2;
    auto relative = bookmark;
    relative[25] = 'x';  // the path's first character
    auto withNul = bookmark;
    withNul.back() = 0;
    for (const auto& bytes : {bookmarks::Bytes{}, bookmarks::Bytes{'V', 'V', 'B', 'K'}, truncated, longer,
                              otherVersion, relative, withNul}) {
        EXPECT_FALSE(bookmarks::resolve(bytes)) << bytes.size();
    }
    // make refuses a path with nothing at it, so a bookmark cannot be made for a missing folder.
    EXPECT_FALSE(bookmarks::make(temp / "missing"));
}
