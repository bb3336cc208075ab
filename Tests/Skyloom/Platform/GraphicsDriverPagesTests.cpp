// Which mappings of a process are the OpenGL driver's, read from a maps text.
#include <gtest/gtest.h>

#include <string>

#include "Skyloom/Platform/GraphicsDriverPages.hpp"

using namespace vividra::platform;

// The paths do not exist on disk, so only the path text can decide. A "dri" folder or a "_dri"
// suffix outside a library .so still does not count.
TEST(GraphicsDriverPagesTest, OnlyTheDriverLibrariesCount) {
    const struct {
        const char* path;
        bool driver;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", true},
        {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", true},
        {"/usr/lib/x86_64-linux-gnu/dri/iris_dri.so", true},
        {"/usr/lib/x86_64-linux-gnu/libgallium-24.2.8-1.so", true},
        {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0.0.0", false},  // small, and used to find the driver
        {"/usr/lib/x86_64-linux-gnu/libQt6Quick.so.6.4.2", false},
        {"/home/me/dri/notes_dri.txt", false},
        {"/usr/lib/x86_64-linux-gnu/libmpv.so.2", false},
    };
    // Each failure message names the path that was judged wrongly.
    for (const auto& c : cases) EXPECT_EQ(graphicsDriver::isDriverFile(c.path), c.driver) << c.path;
}

TEST(GraphicsDriverPagesTest, MapsLinesGiveTheDriverMappingsAndSkipTheRest) {
    // Beside the driver lines, the text holds the program, an anonymous mapping, a shared memory
    // segment and [heap]. It also holds one line whose start is not hex, and a last line, with no
    // newline, whose end lies below its start. All of these must be skipped.
    const std::string maps =
        "55d0c0a00000-55d0c0a10000 r--p 00000000 fe:01 123 /opt/app/Vividra\n"
        "7f1000000000-7f1002000000 r--p 00000000 fe:01 456 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1\n"
        "7f1002000000-7f1005000000 r-xp 02000000 fe:01 456 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1\n"
        "7f1005000000-7f1005100000 rw-p 00000000 00:00 0 \n"
        "7f1006000000-7f1006800000 r-xp 00100000 fe:01 789 /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so\n"
        "7f1007000000-7f1007001000 rw-s 00000000 00:01 42 /SYSV00000000 (deleted)\n"
        "7f1008000000-7f1008001000 r--p 00000000 fe:01 99 [heap]\n"
        "zz-7f1009000000 r--p 00000000 fe:01 9 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1\n"
        "7f100a000000-7f1009000000 r--p 00000000 fe:01 9 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1";
    // Mappings are [start, end) pairs in the order the text lists them. The two adjacent LLVM
    // ranges stay separate rather than being merged.
    const std::vector<graphicsDriver::Mapping> expected{
        {0x7f1000000000, 0x7f1002000000}, {0x7f1002000000, 0x7f1005000000}, {0x7f1006000000, 0x7f1006800000}};
    EXPECT_EQ(graphicsDriver::driverMappings(maps), expected);
    // Empty text gives no mappings.
    EXPECT_TRUE(graphicsDriver::driverMappings("").empty());
}
