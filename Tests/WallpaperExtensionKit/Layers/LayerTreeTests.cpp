// Layer trees composed into BGRA pixels: geometry, colours, gradients, opacity, animations.
#include <gtest/gtest.h>

#include <cstring>

#include "WallpaperExtensionKit/Layers/Compositor.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"

namespace vividra::layers {
namespace {

// Holds a tightly packed BGRA buffer, four bytes per pixel with a row stride of width * 4 and no
// padding, so the compositor's output can be read back pixel by pixel.
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> pixels;
    // The vector starts zero-filled, so any pixel that compose leaves untouched reads as black.
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h * 4)) {}
    // 0xRRGGBB at (x, y).
    std::uint32_t at(int x, int y) const {
        // No bounds check: callers keep x in [0, width) and y in [0, height).
        const auto* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
        // Alpha in p[3] is dropped. Bytes B=0x40, G=0x8C, R=0x00 read as 0x008C40.
        return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
    // Passes on compose's result, which the animation test reads as "something on the tree still
    // animates".
    bool draw(Compositor& compositor, const Layer& root, double now = 0) {
        return compositor.compose(root, pixels.data(), width, height, width * 4, now);
    }
};

std::shared_ptr<Layer> rootOf(double w, double h, double scale = 1.0) {
    auto root = Layer::make();
    root->setFrame({{0, 0}, {w, h}});
    root->setContentsScale(scale);
    return root;
}

// An anchor of (0, 0.5) puts the position at the left middle. Position (10, 25) with bounds 30x50
// gives a frame origin of (10 - 0*30, 25 - 0.5*50) = (10, 0).
TEST(LayerTree, FramesAnchorsAndSublayersPlaceWhatIsDrawn) {
    auto root = rootOf(100, 50);
    // Channels round to the nearest byte: 0.55*255 = 140.25 gives 0x8C and 0.25*255 = 63.75 gives
    // 0x40.
    root->setBackgroundColor(Color{0, 0.55, 0.25, 1});
    auto bar = Layer::make();
    bar->setAnchorPoint({0, 0.5});
    bar->setPosition({10, 25});
    bar->setBounds({{0, 0}, {30, 50}});
    bar->setBackgroundColor(Color{0.9, 0.1, 0.6, 1});
    root->addSublayer(bar);
    EXPECT_EQ(bar->frame(), (Rect{{10, 0}, {30, 50}}));
    EXPECT_EQ(bar->superlayer(), root);

    Compositor compositor;
    // At twice the root's size the bar's 10..40 points become pixels 20..80, over all 100 rows, so
    // (79, 99) is inside it and (81, 50) is not.
    Canvas canvas(200, 100);  // the root at scale 2
    canvas.draw(compositor, *root);
    // The bar's 0.9, 0.1 and 0.6 give 229.5, 25.5 and 153, which read as 0xE6, 0x1A and 0x99, so
    // halves round up.
    EXPECT_EQ(canvas.at(5, 50), 0x008C40u) << "green background left of the bar";
    EXPECT_EQ(canvas.at(30, 50), 0xE61A99u) << "magenta bar from x 20 to 80 pixels";
    EXPECT_EQ(canvas.at(79, 99), 0xE61A99u);
    EXPECT_EQ(canvas.at(81, 50), 0x008C40u);

    bar->removeFromSuperlayer();
    EXPECT_TRUE(root->sublayers().empty());
    canvas.draw(compositor, *root);
    EXPECT_EQ(canvas.at(30, 50), 0x008C40u);
}

TEST(LayerTree, GradientsOpacityAndImagesWithAspectFill) {
    auto root = rootOf(100, 100);
    // Unit start (0,0) and end (1,0) run the gradient from the left edge to the right edge, so red
    // shows in column 0 and blue in column 99.
    root->setGradient(Gradient{{Color{1, 0, 0, 1}, Color{0, 0, 1, 1}}, {0, 0}, {1, 0}});
    Compositor compositor;
    Canvas canvas(100, 100);
    canvas.draw(compositor, *root);
    EXPECT_GT(canvas.at(0, 50) >> 16, 0xF0u) << "red at the start";
    EXPECT_GT(canvas.at(99, 50) & 0xFF, 0xF0u) << "blue at the end";

    auto veil = Layer::make();
    veil->setFrame({{0, 0}, {100, 100}});
    veil->setBackgroundColor(Color{1, 1, 1, 1});
    // The veil is opaque white, so the red check below fails if opacity 0 is ignored.
    veil->setOpacity(0.0);
    root->addSublayer(veil);
    canvas.draw(compositor, *root);
    EXPECT_GT(canvas.at(0, 50) >> 16, 0xF0u) << "a layer at opacity 0 draws nothing";

    // A 2:1 red|blue image filled into a square keeps its middle: the left half of the
    // square shows red's right part, the right half blue's left part.
    auto image = std::make_shared<media::Image>(*media::Image::filled(40, 20, 1, 0, 0));
    // Image rows are 40 * 4 = 160 bytes. In BGRA order these four bytes are opaque blue, written
    // over columns 20..39 of the red fill.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) std::memcpy(&image->pixels[static_cast<std::size_t>(y * 160 + x * 4)], "\xFF\x00\x00\xFF", 4);
    veil->setOpacity(1.0);
    // The background is cleared so only the image covers the red gradient.
    veil->setBackgroundColor(std::nullopt);
    veil->setContents(image);
    // Filling 40x20 into 100x100 scales by 100/20 = 5, to 200 wide, and crops 50 from each side.
    // Source x = canvas x / 5 + 10, so (10, 10) maps to x 12 (red) and (90, 90) to x 28 (blue).
    veil->setContentsGravity(Gravity::resizeAspectFill);
    canvas.draw(compositor, *root);
    EXPECT_EQ(canvas.at(10, 10), 0xFF0000u);
    EXPECT_EQ(canvas.at(90, 90), 0x0000FFu);
}

TEST(LayerTree, ASweepingBarChangesBetweenComposedFramesAndReportsThatItAnimates) {
    auto root = rootOf(100, 20);
    root->setBackgroundColor(Color{0, 0.55, 0.25, 1});
    auto bar = Layer::make();
    bar->setAnchorPoint({0, 0.5});
    bar->setPosition({0, 10});
    bar->setBounds({{0, 0}, {100, 20}});
    bar->setBackgroundColor(Color{0.9, 0.1, 0.6, 1});
    root->addSublayer(bar);
    // Anchored at x 0, the bar grows from the left edge. One cycle of 2.5 s up and 2.5 s back
    // lasts 5 s, so at 1.25 s the width is 50 and at 6.25 s it is 50 again in the second cycle.
    bar->addAnimation(BasicAnimation{.keyPath = "bounds.size.width", .fromValue = 0, .toValue = 100,
                                     .duration = 2.5, .autoreverses = true, .repeatCount = BasicAnimation::forever,
                                     .removedOnCompletion = false, .beginTime = 0},
                      "colorDiag.sweep");
    Compositor compositor;
    Canvas canvas(100, 20);
    const struct {
        double now;
        int magentaUntil;  // the first column that is still green
    } cases[] = {{0.0, 0}, {1.25, 50}, {2.5, 100}, {3.75, 50}, {5.0, 0}, {6.25, 50}};
    for (const auto& c : cases) {
        // compose reports true while an animation is attached.
        EXPECT_TRUE(canvas.draw(compositor, *root, c.now));
        if (c.magentaUntil > 0) EXPECT_EQ(canvas.at(c.magentaUntil - 1, 10), 0xE61A99u) << c.now;
        if (c.magentaUntil < 100) EXPECT_EQ(canvas.at(c.magentaUntil, 10), 0x008C40u) << c.now;
    }
    EXPECT_EQ(bar->bounds().size.width, 100) << "the model value is not changed by the animation";

    bar->removeAnimation("colorDiag.sweep");
    // With the only animation removed, the same draw returns false.
    EXPECT_FALSE(canvas.draw(compositor, *root, 7.0));
}

}  // namespace
}  // namespace vividra::layers
