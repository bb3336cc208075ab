// Whether GStreamer has a registry to read, from the cache folder or the variable that names it.
#include <gtest/gtest.h>

#include "Skyloom/Platform/MediaBackend.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;

TEST(MediaBackendTest, ARegistryIsFoundInTheCacheFolderOrWhereTheVariableSays) {
    const test::TempDir empty;
    EXPECT_FALSE(platform::mediaBackend::hasRegistry(empty.path(), std::nullopt)) << "a first launch";

    const test::TempDir other;
    other.write("gstreamer-1.0/registry.x86_64.bin.tmpXYZ", "partial");
    EXPECT_FALSE(platform::mediaBackend::hasRegistry(other.path(), std::nullopt)) << "a registry still being written";

    const test::TempDir cache;
    cache.write("gstreamer-1.0/registry.x86_64.bin", "registry");
    EXPECT_TRUE(platform::mediaBackend::hasRegistry(cache.path(), std::nullopt));

    // A named registry is the one GStreamer reads, wherever the cache folder's lies.
    EXPECT_TRUE(platform::mediaBackend::hasRegistry(empty.path(), cache.path() / "gstreamer-1.0/registry.x86_64.bin"));
    EXPECT_FALSE(platform::mediaBackend::hasRegistry(cache.path(), empty.path() / "registry.bin"));
}
