// The setup's byte order and pixmap formats and the root visual's colour masks.
#include "Platform/X11/PixelFormat.hpp"

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

// Passes three checks in turn: LSB-first image byte order, a 32-bit pixel with a 32-bit scanline
// pad at the root depth, and root-visual masks 0xFF0000, 0xFF00 and 0xFF. A 24-deep root stored in
// 32-bit pixels passes; a 16-bit one fails the second check.
bool rootTakesBgrx(const Connection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwo = false;
    // The last pixmap format listed for the root depth decides thirtyTwo.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats))
        if (formats.data->depth == x.screen()->root_depth)
            thirtyTwo = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    if (!thirtyTwo) return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(x.screen()); depths.rem > 0; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == x.screen()->root_visual)
                return visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
                       visuals.data->blue_mask == 0xFF;
    // Reached only when the root visual is missing from the screen's depth lists.
    return false;
}

}  // namespace vividra::x11
