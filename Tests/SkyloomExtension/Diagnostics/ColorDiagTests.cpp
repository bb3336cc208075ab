// The colour overlay: the flag file, the pattern in composed frames (green, with a magenta
// bar whose width sweeps), the layers it replaces, once per surface key, and its log line.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "SkyloomExtension/Diagnostics/ColorDiag.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "SurfaceFrames.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t green = 0xFF008C40;
constexpr std::uint32_t magenta = 0xFFE61A99;

class ColorDiagTest : public ::testing::Test {
protected:
    // Each test uses surface keys of its own: the set of keys with the pattern only grows.
    DisplayKey key(std::uint32_t display) const {
        return {display, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    }
    int count(const std::string& text) const { return test::logCount(log, text); }
    // The width of the magenta bar in the middle row of the latest frame.
    int barWidth(const SurfaceFrames& surface) const {
        int width = 0;
        while (width < surface.width() && surface.pixel(width, 20) == magenta) ++width;
        for (int x = width; x < surface.width(); ++x)
            EXPECT_EQ(surface.pixel(x, 20), green) << "column " << x;
        return width;
    }

    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
};

TEST_F(ColorDiagTest, TheFlagFileSwitchesTheOverlayForTheNextSurface) {
    EXPECT_FALSE(ColorDiag::enabled(documents.path()));
    std::ofstream(documents / "COLOR_DIAG").put('\n');
    EXPECT_TRUE(ColorDiag::enabled(documents.path()));
    fs::remove(documents / "COLOR_DIAG");
    EXPECT_FALSE(ColorDiag::enabled(documents.path()));
}

TEST_F(ColorDiagTest, ComposedFramesShowGreenWithAMagentaBarWhoseWidthSweeps) {
    scheduler.advance(7s);  // the animation begins at the surface clock's present
    SurfaceFrames surface{scheduler, clock, {100, 40}};
    auto video = layers::Layer::make();
    video->setFrame({{0, 0}, {100, 40}});
    surface.root->addSublayer(video);
    surface.root->setContents(media::Image::filled(4, 4, 1, 0, 0));
    layers::transaction::flush();

    colorDiagInstall(surface.root, key(3), clock, log);
    EXPECT_EQ(count("  [colorDiag] installed sweep on display 3 (100x40)"), 1);
    EXPECT_EQ(surface.root->contents(), nullptr);
    EXPECT_EQ(surface.root->backgroundColor(), ColorDiag::backgroundColor);
    const auto sublayers = surface.root->sublayers();
    ASSERT_EQ(sublayers.size(), 1u) << "what was on the root is gone";
    const auto& bar = sublayers[0];
    EXPECT_EQ(bar->name(), "colorDiag.fill");
    EXPECT_EQ(bar->anchorPoint(), (layers::Point{0, 0.5}));
    EXPECT_EQ(bar->position(), (layers::Point{0, 20}));
    EXPECT_EQ(bar->bounds(), (layers::Rect{{0, 0}, {100, 40}}));
    EXPECT_EQ(bar->animationKeys(), std::vector<std::string>{"colorDiag.sweep"});

    // Frames as the context composes them while the animation runs (every 1/30 s).
    ASSERT_GE(surface.frames(), 1u);
    EXPECT_EQ(barWidth(surface), 0) << "the sweep starts at the left edge";
    const struct {
        std::chrono::milliseconds step;
        int width;
    } sweep[] = {{1250ms, 50}, {1250ms, 100}, {625ms, 75}, {1875ms, 0}, {500ms, 20}};
    for (const auto& s : sweep) {
        const auto before = surface.frames();
        scheduler.advance(s.step);
        EXPECT_GT(surface.frames(), before);
        EXPECT_NEAR(barWidth(surface), s.width, 2) << "at " << scheduler.now().count() / 1e6 << " ms";
    }
}

TEST_F(ColorDiagTest, ASurfaceKeyGetsThePatternOnceAndItsSizeIsLoggedWithoutFractions) {
    auto root = layers::Layer::make();
    root->setFrame({{0, 0}, {1800.5, 1012.75}});
    colorDiagInstall(root, key(4), clock, log);
    EXPECT_EQ(count("  [colorDiag] installed sweep on display 4 (1800x1012)"), 1);

    auto later = layers::Layer::make();
    later->setFrame({{0, 0}, {64, 36}});
    auto content = layers::Layer::make();
    later->addSublayer(content);
    colorDiagInstall(later, key(4), clock, log);
    EXPECT_EQ(later->sublayers(), std::vector<std::shared_ptr<layers::Layer>>{content}) << "the key had it: no change";
    EXPECT_FALSE(later->backgroundColor());
    EXPECT_EQ(count("[colorDiag]"), 1);

    colorDiagInstall(later, key(5), clock, log);
    EXPECT_EQ(count("  [colorDiag] installed sweep on display 5 (64x36)"), 1);
}

}  // namespace
}  // namespace vividra::extension
