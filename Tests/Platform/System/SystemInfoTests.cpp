/*
 * Tests the system-information helpers: a kernel release cut down to a three-number version, the
 * hardware model read under a given root from firmware data or else the device tree, and an
 * operating-system description built from os-release text and a kernel release. The pure parsers
 * are fed literal text. The root-taking variants run against a temporary folder laid out like /,
 * and each is also called once on the real system.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/System/SystemInfo.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
namespace systemInfo = vividra::platform::systemInfo;

namespace {

// A missing number reads as 0 ("6.8" gives 6.8.0), and a fourth number or suffix is dropped. Text
// at the start gives 0.0.0, a negative part ends the version, and a number too large becomes 0
// while the numbers after it still count.
TEST(SystemInfo, VersionIsTheLeadingThreeNumbersOfTheRelease) {
    const std::pair<const char*, const char*> cases[]{
        {"6.1.0-18-amd64", "6.1.0"},     {"6.18.44-fc-v1607", "6.18.44"}, {"6.8", "6.8.0"},
        {"5.15.0.1-rt", "5.15.0"},       {"7", "7.0.0"},                  {"", "0.0.0"},
        {"x6.1", "0.0.0"},               {"6.-1", "6.0.0"},               {"99999999999.2.3", "0.2.3"},
    };
    for (const auto& [release, version] : cases) {
        EXPECT_EQ(systemInfo::versionFromRelease(release), version) << release;
    }
    // The real kernel release must also reduce to three numbers.
    EXPECT_THAT(systemInfo::operatingSystemVersion(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(SystemInfo, HardwareModelFromFirmwareElseDeviceTreeElseUnknown) {
    const test::TempDir root;
    // An empty root has neither source, so the result is "unknown".
    EXPECT_EQ(systemInfo::hardwareModel(root.path()), "unknown");

    // The device-tree value ends in a NUL byte, which is stripped.
    root.write("proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(systemInfo::hardwareModel(root.path()), "Raspberry Pi 4 Model B Rev 1.4");

    // Once present, the firmware product name wins; the spaces around it and the newline are
    // trimmed.
    root.write("sys/class/dmi/id/product_name", "  20XW0055GE \n");
    EXPECT_EQ(systemInfo::hardwareModel(root.path()), "20XW0055GE");

    // A control character makes the firmware value unusable, so the device tree is used again.
    root.write("sys/class/dmi/id/product_name", "bad\x01name\n");
    EXPECT_EQ(systemInfo::hardwareModel(root.path()), "Raspberry Pi 4 Model B Rev 1.4");

    // A value this long is rejected as well, and with both sources unusable the result is
    // "unknown".
    root.write("proc/device-tree/model", std::string(300, 'A'));
    EXPECT_EQ(systemInfo::hardwareModel(root.path()), "unknown");

    EXPECT_FALSE(systemInfo::hardwareModel().empty());
}

TEST(SystemInfo, DescriptionIsThePrettyNameAndTheKernelRelease) {
    // PRETTY_NAME may be double-quoted with backslash escapes, single-quoted or bare, and may end
    // in CR LF. Keys must match exactly, and an empty or missing value leaves only "Linux " and
    // the release.
    const std::pair<const char*, const char*> cases[]{
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME='Arch Linux'\r\n", "Arch Linux, Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=Alpine\n", "Alpine, Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\", Linux 6.1.0-18-amd64"},
        {"OLD_PRETTY_NAME=\"No\"\nPRETTY_NAMES=\"No\"\n", "Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"\"\n", "Linux 6.1.0-18-amd64"},
        {"", "Linux 6.1.0-18-amd64"},
    };
    for (const auto& [osRelease, description] : cases) {
        EXPECT_EQ(systemInfo::describeOperatingSystem(osRelease, "6.1.0-18-amd64"), description) << osRelease;
    }

    const test::TempDir root;
    // With no os-release file at all, the description starts with the kernel part.
    EXPECT_THAT(systemInfo::operatingSystemDescription(root.path()), ::testing::StartsWith("Linux "));
    // The usr/lib file is used while etc holds none.
    root.write("usr/lib/os-release", "PRETTY_NAME=\"Vendor\"\n");
    EXPECT_THAT(systemInfo::operatingSystemDescription(root.path()), ::testing::StartsWith("Vendor, Linux "));
    // The etc file takes precedence once it exists.
    root.write("etc/os-release", "PRETTY_NAME=\"Local\"\n");
    EXPECT_THAT(systemInfo::operatingSystemDescription(root.path()), ::testing::StartsWith("Local, Linux "));
}

}  // namespace
