// Reading back the desktop picture: the default picture and the comparison of paths.
#include <gtest/gtest.h>

#include <string>

#include "WallpaperCore/SystemWallpaper/DesktopImageReadback.hpp"

namespace readback = vividra::DesktopImageReadback;

TEST(DesktopImageReadbackTest, TheSystemDefaultExistsOnlyWhenThePredicateSaysSo) {
    std::string asked;
    // systemDefault asks the given predicate about one fixed path and returns nothing when the
    // answer is false, so the test need not touch the real filesystem.
    EXPECT_EQ(readback::systemDefault([&](const std::string& path) {
                  asked = path;
                  return false;
              }),
              std::nullopt);
    EXPECT_EQ(asked, "/usr/share/images/desktop-base/desktop-background");
        // When the predicate answers true, the same fixed path comes back.
        EXPECT_EQ(readback::systemDefault([](const std::string&) { return true; }),
              std::filesystem::path("/usr/share/images/desktop-base/desktop-background"));
}

TEST(DesktopImageReadbackTest, AReadBackReflectsTheWriteWhenBothNameTheSameFile) {
    const std::filesystem::path written = "/data/Desktop Stills/abc.jpg";
    struct Case {
        std::optional<std::filesystem::path> readBack;
        bool reflects;
    };
    // The rows show that "." and ".." segments and doubled slashes do not stop a read-back from
    // matching the written path, while a different file name does. An absent read-back is never a
    // match.
    for (const Case& c : {Case{std::nullopt, false}, Case{written, true},
                          Case{"/data/./Desktop Stills/../Desktop Stills/abc.jpg", true},
                          Case{"/data//Desktop Stills/abc.jpg", true}, Case{"/data/Desktop Stills/old.jpg", false}}) {
        SCOPED_TRACE(c.readBack ? c.readBack->string() : "none");
        EXPECT_EQ(readback::reflectsWrite(written, c.readBack), c.reflects);
    }
}
