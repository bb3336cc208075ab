// The helper that tells whether OpenGL is a software renderer: it answers as this process
// would, and asking it maps no OpenGL driver here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/DesktopEngine/OpenGLRenderer.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

bool driverMapped() {
    const std::string maps = platform::files::read("/proc/self/maps", std::size_t{64} << 20);
    return maps.find("libLLVM") != std::string::npos || maps.find("_dri.so") != std::string::npos;
}

}  // namespace

TEST(OpenGLRendererTest, TheHelperAnswersAsThisProcessWouldWithoutADriverHere) {
    const fs::path helper = fs::path(VIVIDRA_BUNDLE_DIR) / "Contents" / "MacOS" / openGLRenderer::helperName;
    const bool mappedBefore = driverMapped();
    const auto answer = openGLRenderer::askHelper(helper);
    ASSERT_TRUE(answer.has_value());
    if (!mappedBefore) EXPECT_FALSE(driverMapped()) << "asking the helper mapped the driver";
    EXPECT_EQ(*answer, openGLRenderer::isSoftwareHere());
    EXPECT_FALSE(openGLRenderer::askHelper("/nonexistent/helper").has_value());
}
