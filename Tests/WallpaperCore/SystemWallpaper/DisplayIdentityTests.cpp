// Display keys: the EDID's UUID when the monitor reports one, else the output's number.
#include <gtest/gtest.h>

#include "WallpaperCore/SystemWallpaper/DisplayIdentity.hpp"

namespace vividra {
namespace {

// These header bytes must open the block. The 128 zero bytes used below lack them and get no UUID.
const std::string header("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8);

TEST(DisplayIdentityTest, AMonitorWithAnEdidIsKeyedByItsUuidAndAnyOtherByItsNumber) {
    const std::string edid = header + std::string(120, 'A');
    // uuid needs a full 128-byte base block: 127 bytes give none, and bytes after the first 128
    // leave the result unchanged. A different block gives a different 36-character UUID.
    const auto uuid = DisplayIdentity::uuid(edid);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->size(), 36u);
    EXPECT_EQ(*uuid, DisplayIdentity::uuid(edid + std::string(128, 'x'))) << "only the base block counts";
    EXPECT_NE(*uuid, DisplayIdentity::uuid(header + std::string(120, 'B')));
    EXPECT_EQ(DisplayIdentity::uuid(edid.substr(0, 127)), std::nullopt);
    EXPECT_EQ(DisplayIdentity::uuid(std::string(128, '\0')), std::nullopt) << "no EDID header";

    // key prefers the UUID. Without one it is "display-" plus the decimal output number, up to the
    // 32-bit maximum.
    EXPECT_EQ(DisplayIdentity::key(67, uuid), *uuid);
    EXPECT_EQ(DisplayIdentity::key(67, std::nullopt), "display-67");
    EXPECT_EQ(DisplayIdentity::key(0, std::nullopt), "display-0");
    EXPECT_EQ(DisplayIdentity::key(4294967295U, std::nullopt), "display-4294967295");
}

}  // namespace
}  // namespace vividra
