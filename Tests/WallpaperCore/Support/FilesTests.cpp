#include <filesystem>

#include <gtest/gtest.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Files.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

TEST(Files, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const fs::path target = dir / "state.json";
    files::writeAtomically(target, "first");
    files::writeAtomically(target, std::string("second\0with nul", 15));
    EXPECT_EQ(files::read(target), std::string("second\0with nul", 15));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Files, FailuresAreFilesystemErrorsAndKeepTheOldContent) {
    test::TempDir dir;
    EXPECT_THROW(files::read(dir / "missing"), fs::filesystem_error);
    EXPECT_THROW(files::writeAtomically(dir / "no-folder" / "x.json", "x"), fs::filesystem_error);

    const fs::path target = dir.write("locked/keep.json", "old");
    fs::permissions(target.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root ignores folder permissions
        EXPECT_THROW(files::writeAtomically(target, "new"), fs::filesystem_error);
        EXPECT_EQ(files::read(target), "old");
    }
}

}  // namespace
