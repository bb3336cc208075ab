// Pictures handed to the server on the test display, through shared memory and through the
// socket: the pixels land where they were put, rows read at the given stride, and a layout
// that cannot be described to the server through shared memory is refused with nothing drawn.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/X11/Connection.hpp"
#include "Platform/X11/PutImage.hpp"

namespace vividra {
namespace {

// The picture is placed at (8, 4), so the pixmap must be larger than every case plus that offset.
// For example, 40 × 20 ends at column 48 and row 24.
constexpr std::uint16_t pixmapWidth = 64;
constexpr std::uint16_t pixmapHeight = 32;

class PutImageGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp still lets TearDown run with pixmap and gc left at 0, which is why
        // TearDown checks them.
        if (!x11::offersDescriptorSegments(x.get())) GTEST_SKIP() << "the display offers no MIT-SHM 1.2";
        pixmap = xcb_generate_id(x.get());
        xcb_create_pixmap(x.get(), x.screen()->root_depth, pixmap, x.root(), pixmapWidth, pixmapHeight);
        gc = xcb_generate_id(x.get());
        // XCB takes values in mask-bit order: foreground 0 first, then graphics exposures off.
        const std::uint32_t black[] = {0, 0};
        xcb_create_gc(x.get(), gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, black);
        clear();
    }
    // Paints the whole pixmap with the gc's foreground 0, so every pixel that no put touched reads
    // back as 0.
    void clear() {
        const xcb_rectangle_t whole{0, 0, pixmapWidth, pixmapHeight};
        xcb_poly_fill_rectangle(x.get(), pixmap, gc, 1, &whole);
    }
    void TearDown() override {
        if (gc != 0) xcb_free_gc(x.get(), gc);
        if (pixmap != 0) xcb_free_pixmap(x.get(), pixmap);
        // Makes the server handle the frees before the fixture's connection is destroyed.
        x.sync();
    }

    // The pixmap's pixels, 0xRRGGBB, row after row.
    std::vector<std::uint32_t> pixels() {
        // A Z-pixmap read with plane mask ~0 returns all planes. A failed reply leaves the vector
        // all zero.
        auto image = x11::reply(xcb_get_image_reply(
            x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, pixmapWidth, pixmapHeight, ~0U),
            nullptr));
        std::vector<std::uint32_t> values(std::size_t{pixmapWidth} * pixmapHeight);
        if (!image) return values;
        std::memcpy(values.data(), xcb_get_image_data(image.get()),
                    std::min<std::size_t>(values.size() * 4, xcb_get_image_data_length(image.get())));
        // The top byte is dropped so that only 0xRRGGBB is compared.
        for (auto& value : values) value &= 0xFFFFFF;
        return values;
    }

    x11::Connection x;
    xcb_pixmap_t pixmap = 0;
    xcb_gcontext_t gc = 0;
};

// A picture of `width` × `height` whose pixel (column, row) is its own colour, in rows of
// `stride` bytes (the padding filled with white, which must never show).
std::vector<std::uint8_t> picture(int width, int height, std::size_t stride) {
    // Every byte starts as 0xFF, so any bytes past width * 4 in a row stay white.
    std::vector<std::uint8_t> bytes(stride * height, 0xFF);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // For example, row 2, column 3 gives 0x100203. The 0x100000 base keeps every value
            // nonzero, so no pixel can pass for the black background.
            const std::uint32_t value = 0x100000u + static_cast<std::uint32_t>(row * 256 + column);
            std::memcpy(bytes.data() + row * stride + column * 4, &value, 4);
        }
    return bytes;
}

TEST_F(PutImageGuiTest, ThePixelsLandWhereTheyWerePutWithTheirRowsReadAtTheStride) {
    const struct {
        int width;
        int height;
        std::size_t stride;
    } cases[] = {{40, 20, 40 * 4}, {24, 10, 32 * 4}};
    // Each shape goes through both paths: shared memory, which reports whether it drew, and the
    // socket in bands, which reports nothing.
    for (const bool shared : {true, false}) {
        for (const auto& shape : cases) {
            SCOPED_TRACE(shared ? "through shared memory" : "through the socket");
            clear();
            const auto bytes = picture(shape.width, shape.height, shape.stride);
            const auto width = static_cast<std::uint16_t>(shape.width);
            const auto height = static_cast<std::uint16_t>(shape.height);
            // The two numbers after the stride are the destination x = 8 and y = 4, which the
            // pixel check below mirrors.
            if (shared)
                ASSERT_TRUE(x11::putImageShared(x.get(), pixmap, gc, bytes.data(), width, height, shape.stride, 8, 4,
                                                x.screen()->root_depth));
            else
                x11::putImageInBands(x.get(), pixmap, gc, bytes.data(), width, height, shape.stride, 8, 4,
                                     x.screen()->root_depth);
            const auto shown = pixels();
            for (int row = 0; row < shape.height; ++row)
                for (int column = 0; column < shape.width; ++column)
                    ASSERT_EQ(shown[(row + 4) * pixmapWidth + column + 8], 0x100000u + row * 256 + column)
                        << "stride " << shape.stride << " at " << column << ", " << row;
            EXPECT_EQ(shown[0], 0u) << "outside the put, the pixmap keeps its black";
            // The first pixel below the picture's last row must still be black.
            EXPECT_EQ(shown[(4 + shape.height) * pixmapWidth + 8], 0u);
            // With width 24 and a 32-pixel stride, this checks column 32 of the first row, which
            // is where white padding would land if whole stride rows were drawn.
            EXPECT_EQ(shown[4 * pixmapWidth + 8 + shape.width], 0u) << "the row's padding stays out";
        }
    }
}

TEST_F(PutImageGuiTest, ALayoutTheServerCannotBeToldIsRefusedWithNothingDrawn) {
    const auto bytes = picture(16, 8, 16 * 4);
    // A stride of 62 bytes is not a multiple of the 4-byte pixel.
    EXPECT_FALSE(x11::putImageShared(x.get(), pixmap, gc, bytes.data(), 16, 8, 16 * 4 - 2, 0, 0, x.screen()->root_depth))
        << "rows that are not whole pixels";
    // A 32-byte stride holds 8 pixels, fewer than the 16 of the picture's width.
    EXPECT_FALSE(x11::putImageShared(x.get(), pixmap, gc, bytes.data(), 16, 8, 8 * 4, 0, 0, x.screen()->root_depth))
        << "rows shorter than the picture";
    // A width of zero is refused as well.
    EXPECT_FALSE(x11::putImageShared(x.get(), pixmap, gc, bytes.data(), 0, 8, 16 * 4, 0, 0, x.screen()->root_depth));
    // Every call was refused, so the pixmap cleared in SetUp must read all black.
    const auto shown = pixels();
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](std::uint32_t value) { return value == 0; }));
}

}  // namespace
}  // namespace vividra
