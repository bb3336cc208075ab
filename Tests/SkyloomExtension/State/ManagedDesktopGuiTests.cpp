// The managed desktop on a real X display with a window manager: the full-screen rule reads
// the window manager's list and the monitor's frame from RandR, pausing a managed surface
// while a normal window of another process covers its screen, except while locked.
#include <gtest/gtest.h>

#include "Platform/X11/WindowServer.hpp"
#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"
#include "Support/OtherProcessWindow.hpp"

namespace vividra::extension {
namespace {

class ManagedDesktopFullScreenTest : public managedTest::ManagedSurfaceFixture {
protected:
    ManagedDesktopFullScreenTest() : ManagedSurfaceFixture(nullptr, std::make_shared<platform::X11WindowServer>()) {}

    // The level after the policy timer's next firing and the work it queued.
    PlaybackPolicy tick(VideoRenderer& renderer) {
        scheduler.advance(ManagedDesktop::policyInterval);
        lifecycle.sync([] {});
        return settled(renderer);
    }
    // Whether the window manager lists a window of `pid` with these bounds (or none of `pid`).
    bool listed(pid_t pid, const std::optional<x11::Rect>& bounds) {
        return test::eventually([&] {
            const auto windows = windowServer->windows().value_or(std::vector<x11::WindowRecord>{});
            const auto found = std::find_if(windows.begin(), windows.end(),
                                            [&](const x11::WindowRecord& window) { return window.ownerPid == pid; });
            return bounds ? found != windows.end() && found->bounds == bounds : found == windows.end();
        });
    }
};

TEST_F(ManagedDesktopFullScreenTest, AWindowOfAnotherProcessCoveringTheScreenPausesAManagedSurface) {
    const auto outputs = windowServer->outputs();
    ASSERT_TRUE(outputs && !outputs->empty());
    const x11::Rect frame = outputs->front().frame;
    NativeDesktopConfiguration configuration;
    configuration.pauseFullscreen = true;
    writeConfiguration(configuration);
    desktop.reload();
    auto managed = surface(outputs->front().number, "skyloom-desktop", "M");
    desktop.observeChanges();
    EXPECT_EQ(tick(*managed), PlaybackPolicy::full);

    {
        const test::OtherProcessWindow smaller(frame.x + 4, frame.y + 4, frame.width - 8, frame.height - 8, false);
        ASSERT_TRUE(listed(smaller.pid(), x11::Rect{frame.x + 4, frame.y + 4, frame.width - 8, frame.height - 8}));
        EXPECT_EQ(tick(*managed), PlaybackPolicy::full) << "4 pixels short of every edge";
    }
    const test::OtherProcessWindow covering(frame.x, frame.y, frame.width, frame.height, true);
    ASSERT_TRUE(listed(covering.pid(), frame));
    EXPECT_EQ(tick(*managed), PlaybackPolicy::paused);
    state.setScreenLocked(true);
    EXPECT_EQ(tick(*managed), PlaybackPolicy::full) << "not while the screen is locked";
    state.setScreenLocked(false);
    EXPECT_EQ(tick(*managed), PlaybackPolicy::paused);

    covering.unmap();
    ASSERT_TRUE(listed(covering.pid(), std::nullopt));
    EXPECT_EQ(tick(*managed), PlaybackPolicy::full) << "resumed at the next tick";
}

}  // namespace
}  // namespace vividra::extension
