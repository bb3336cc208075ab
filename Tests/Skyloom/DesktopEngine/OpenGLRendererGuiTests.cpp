// The helper that tells whether OpenGL is a software renderer: it answers as this process
// would, asking it maps no OpenGL driver here, and it is waited for off the main thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/DesktopEngine/OpenGLRenderer.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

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

// The helper is waited for on a worker: while it has not answered, the main thread goes
// on with its events; its answer then resumes the task there, and a stop ends the wait
// at once and the helper with it.
TEST(OpenGLRendererTest, TheMainThreadGoesOnWhileTheHelperIsHeld) {
    const test::TempDir folder;
    const fs::path helper = folder / "held-helper";
    const fs::path release = folder / "release";
    const fs::path started = folder / "started";
    const fs::path ended = folder / "ended";
    platform::files::writeAtomically(helper, "#!/bin/sh\ntrap 'touch \"" + ended.string() + "\"; exit 3' TERM\n"
                                   "touch \"" + started.string() + "\"\n"
                                   "while [ ! -e \"" + release.string() + "\" ]; do sleep 0.01; done\nexit 1\n");
    fs::permissions(helper, fs::perms::owner_all);

    auto answer = std::make_shared<std::optional<std::optional<bool>>>();
    [](fs::path helper, auto answer) -> QCoro::Task<void> {
        *answer = co_await openGLRenderer::askHelperInBackground(helper, {});
    }(helper, answer);
    // The main thread turns its event loop while the helper runs, held.
    ASSERT_TRUE(test::runUntil([&] { return fs::exists(started); }));
    EXPECT_FALSE(answer->has_value()) << "the helper's answer came before it was released";
    platform::files::writeAtomically(release, "");
    ASSERT_TRUE(test::runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, std::optional<bool>(true));

    std::stop_source stop;
    auto cancelled = std::make_shared<bool>(false);
    fs::remove(release);
    fs::remove(started);
    [](fs::path helper, std::stop_token token, auto cancelled) -> QCoro::Task<void> {
        try {
            co_await openGLRenderer::askHelperInBackground(helper, token);
        } catch (const platform::Cancelled&) {
            *cancelled = true;
        }
    }(helper, stop.get_token(), cancelled);
    ASSERT_TRUE(test::runUntil([&] { return fs::exists(started); }));
    stop.request_stop();
    ASSERT_TRUE(test::runUntil([&] { return *cancelled; }));
    EXPECT_TRUE(test::runUntil([&] { return fs::exists(ended); })) << "the helper was left running";
}
