// Composition of layer trees into BGRA pixels.
#include "WallpaperExtensionKit/Layers/Compositor.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vividra::layers {
namespace {

// A rectangle in buffer pixels; it may reach past the buffer or have zero size, and `clip` trims
// it before drawing.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// One thing to draw, copied out of the tree under its lock.
struct DrawItem {
    PixelRect rect;
    double opacity = 1.0;
    std::optional<Color> background;
    std::optional<Gradient> gradient;
    std::shared_ptr<const media::Image> image;
    Gravity imageGravity = Gravity::resize;
    std::optional<media::VideoFrame> video;
    Gravity videoGravity = Gravity::resizeAspect;
};

// Shared across the recursive `collect`: items end up in painter's order (a layer before its
// sublayers, sublayers in their order), and `animating` becomes true if any animation has not
// ended.
struct Walk {
    double now;
    double scale;  // pixels per point of the root
    std::vector<DrawItem> items;
    bool animating = false;
};

// `s` is a copy of the layer's state, so animated values override it here without touching the
// layer; `compose` calls this with the tree mutex held.
void collect(const Layer& layer, double originX, double originY, double parentOpacity, Walk& walk) {
    Layer::State s = layer.stateLocked();
    for (const auto& [key, animation] : s.animations) {
        const auto [value, ended] = animation.valueAt(walk.now);
        // An ended animation keeps applying its value unless `removedOnCompletion`, so its final
        // value holds. Only the five key paths below are applied; for the same key path, a later
        // animation in iteration order overrides an earlier one.
        if (!ended || !animation.removedOnCompletion) {
            if (animation.keyPath == "bounds.size.width") s.bounds.size.width = value;
            else if (animation.keyPath == "bounds.size.height") s.bounds.size.height = value;
            else if (animation.keyPath == "opacity") s.opacity = std::clamp(value, 0.0, 1.0);
            else if (animation.keyPath == "position.x") s.position.x = value;
            else if (animation.keyPath == "position.y") s.position.y = value;
        }
        if (!ended) walk.animating = true;
    }
    const double opacity = parentOpacity * s.opacity;
    // The top-left corner is position minus anchor times size: position.x 100, anchor.x 0.5 and
    // width 40 put the left edge at originX + 80.
    const double x = originX + s.position.x - s.anchor.x * s.bounds.size.width;
    const double y = originY + s.position.y - s.anchor.y * s.bounds.size.height;
    // A transparent layer prunes its whole subtree; its sublayers are never visited.
    if (opacity <= 0.0) return;
    DrawItem item;
    item.rect = PixelRect{static_cast<int>(std::lround(x * walk.scale)), static_cast<int>(std::lround(y * walk.scale)),
                          static_cast<int>(std::lround(s.bounds.size.width * walk.scale)),
                          static_cast<int>(std::lround(s.bounds.size.height * walk.scale))};
    item.opacity = opacity;
    item.background = s.background;
    item.gradient = s.gradient;
    item.image = s.contents;
    item.imageGravity = s.contentsGravity;
    if (s.video) item.video = s.video->displayedFrame();
    item.videoGravity = s.videoGravity;
    // A layer with no area or no content draws nothing itself, but its sublayers are still
    // collected.
    if (item.rect.width > 0 && item.rect.height > 0 &&
        (item.background || item.gradient || item.image || item.video))
        walk.items.push_back(std::move(item));
    // Sublayers are placed relative to this layer's top-left, shifted back by its bounds origin.
    for (const auto& sublayer : layer.sublayersLocked())
        collect(*sublayer, x - s.bounds.origin.x, y - s.bounds.origin.y, opacity, walk);
}

// Clamps to 0..1 and rounds: 0.5 gives lround(127.5) = 128.
std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Source-over of one premultiplied pixel, scaled by `opacity`. Fully opaque layers (the
// usual case: stills and posters under the video) take the integer path, with the same
// rounding: (x + 127) / 255 is x / 255 rounded, as 255 is odd.
inline void blend(std::uint8_t* dst, const std::uint8_t* src, double opacity) {
    if (opacity >= 1.0) {
        const unsigned alpha = src[3];
        if (alpha == 255) {
            std::memcpy(dst, src, 4);
            return;
        }
        // E.g. source channel 64 with alpha 128 over destination 200: 64 + (200·127 + 127)/255 =
        // 64 + 100 = 164.
        for (int c = 0; c < 4; ++c)
            dst[c] = static_cast<std::uint8_t>(std::min(255U, src[c] + (dst[c] * (255U - alpha) + 127U) / 255U));
        return;
    }
    // With partial opacity, both the premultiplied source and its alpha are scaled by `opacity`
    // before covering the destination.
    const double a = src[3] / 255.0 * opacity;
    for (int c = 0; c < 4; ++c)
        dst[c] = static_cast<std::uint8_t>(std::lround(src[c] * opacity + dst[c] * (1.0 - a)));
}

// The intersection with the buffer; a rectangle fully outside comes back with zero width or
// height, so the drawing loops do not run.
PixelRect clip(const PixelRect& r, int width, int height) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, width), y1 = std::min(r.y + r.height, height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The color is premultiplied into BGRA order; an opaque color at full opacity is copied without
// blending.
void fill(std::uint8_t* pixels, int width, int height, int stride, const PixelRect& rect, const Color& color,
          double opacity) {
    const PixelRect r = clip(rect, width, height);
    const std::uint8_t src[4] = {channel(color.blue * color.alpha), channel(color.green * color.alpha),
                                 channel(color.red * color.alpha), channel(color.alpha)};
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        if (src[3] == 255 && opacity >= 1.0) {
            for (int x = r.x; x < r.x + r.width; ++x) std::memcpy(row + 4 * x, src, 4);
        } else {
            for (int x = r.x; x < r.x + r.width; ++x) blend(row + 4 * x, src, opacity);
        }
    }
}

// Start and end points are in the layer's unit square; `u` and `v` come from the unclipped rect,
// so clipping does not shift the gradient.
void paintGradient(std::uint8_t* pixels, int width, int height, int stride, const PixelRect& rect,
                   const Gradient& gradient, double opacity) {
    if (gradient.colors.empty()) return;
    const PixelRect r = clip(rect, width, height);
    const double dx = gradient.endPoint.x - gradient.startPoint.x;
    const double dy = gradient.endPoint.y - gradient.startPoint.y;
    const double length = dx * dx + dy * dy;
    const std::size_t n = gradient.colors.size();
    for (int y = r.y; y < r.y + r.height; ++y) {
        const double v = (y + 0.5 - rect.y) / rect.height;
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = r.x; x < r.x + r.width; ++x) {
            const double u = (x + 0.5 - rect.x) / rect.width;
            // `t` is the pixel's projection onto start→end divided by the squared length; a
            // zero-length gradient paints its first color everywhere.
            double t = length > 0 ? ((u - gradient.startPoint.x) * dx + (v - gradient.startPoint.y) * dy) / length : 0;
            t = std::clamp(t, 0.0, 1.0);
            Color c = gradient.colors.front();
            if (n > 1) {
                // Colors are evenly spaced: with 3 colors, t = 0.75 gives at = 1.5, i = 1, f =
                // 0.5, halfway between colors 1 and 2; t = 1 gives i = 1, f = 1, the last color.
                const double at = t * static_cast<double>(n - 1);
                const std::size_t i = std::min(static_cast<std::size_t>(at), n - 2);
                const double f = at - static_cast<double>(i);
                const Color& a = gradient.colors[i];
                const Color& b = gradient.colors[i + 1];
                c = {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f, a.blue + (b.blue - a.blue) * f,
                     a.alpha + (b.alpha - a.alpha) * f};
            }
            const std::uint8_t src[4] = {channel(c.blue * c.alpha), channel(c.green * c.alpha),
                                         channel(c.red * c.alpha), channel(c.alpha)};
            blend(row + 4 * x, src, opacity);
        }
    }
}

}  // namespace

// Frees every cached scaler.
Compositor::~Compositor() {
    for (auto& [key, context] : scalers_) sws_freeContext(context);
}

// `sws_getCachedContext` reuses the slot's context while its parameters match, otherwise replaces
// it; a failure leaves null in the slot, and the next call starts afresh.
SwsContext* Compositor::scaler(int key, int sourceWidth, int sourceHeight, int sourceFormat, int width, int height) {
    SwsContext*& context = scalers_[key];
    context = sws_getCachedContext(context, sourceWidth, sourceHeight, static_cast<AVPixelFormat>(sourceFormat), width,
                                   height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    return context;
}

// Returns whether any animation is still running. The tree is locked only while collecting;
// drawing works on the copied items.
bool Compositor::compose(const Layer& root, std::uint8_t* pixels, int width, int height, int stride, double now) {
    Walk walk{now, 1.0, {}, false};
    {
        std::lock_guard lock(treeMutex());
        const auto& s = root.stateLocked();
        // Points to pixels from the root's width: 390 points into 1170 pixels gives 3.0; a
        // zero-width root falls back to its contents scale.
        walk.scale = s.bounds.size.width > 0 ? width / s.bounds.size.width : s.contentsScale;
        // The root fills the buffer, whatever its position in a superlayer.
        Layer::State moved = s;
        (void)moved;
        // This origin makes `collect` place the root's top-left at (0, 0).
        collect(root, s.anchor.x * s.bounds.size.width - s.position.x, s.anchor.y * s.bounds.size.height - s.position.y,
                1.0, walk);
    }
    // Clears to transparent black row by row, writing only 4·width bytes of each stride.
    for (int y = 0; y < height; ++y) std::memset(pixels + static_cast<std::ptrdiff_t>(y) * stride, 0, 4 * static_cast<std::size_t>(width));

    // A decoded video frame is opaque: shown fully (filling its layer) over the whole
    // buffer, it hides everything drawn before it, its own layer's other contents included.
    std::optional<std::size_t> cover;
    // Searches from the topmost item down; the loop stops at the first covering video.
    for (std::size_t i = walk.items.size(); i-- > 0 && !cover;) {
        const DrawItem& item = walk.items[i];
        if (item.video && item.video->frame && item.opacity >= 1.0 &&
            (item.videoGravity == Gravity::resizeAspectFill || item.videoGravity == Gravity::resize) &&
            item.rect.x <= 0 && item.rect.y <= 0 && item.rect.x + item.rect.width >= width &&
            item.rect.y + item.rect.height >= height)
            cover = i;
    }
    // Items before the cover are skipped entirely.
    const std::size_t first = cover.value_or(0);

    std::vector<std::uint8_t> scratch;
    int key = 2 * static_cast<int>(first);  // scaler keys stay those of the item's place in the tree
    for (std::size_t i = first; i < walk.items.size(); ++i) {
        const DrawItem& item = walk.items[i];
        // The covering item's background, gradient and image are hidden by its own video, so they
        // are skipped.
        const bool underItsVideo = cover == i;
        if (item.background && !underItsVideo) fill(pixels, width, height, stride, item.rect, *item.background, item.opacity);
        if (item.gradient && !underItsVideo) paintGradient(pixels, width, height, stride, item.rect, *item.gradient, item.opacity);
        for (int pass = 0; pass < 2; ++pass) {
            // The key is advanced before any skip, so item i always uses key 2i+1 for its image
            // and 2i+2 for its video.
            ++key;
            if (pass == 0 && underItsVideo) continue;
            const AVFrame* frame = nullptr;
            std::shared_ptr<const media::Image> image;
            Gravity gravity = Gravity::resize;
            if (pass == 0 && item.image) {
                image = item.image;
                gravity = item.imageGravity;
            } else if (pass == 1 && item.video) {
                // The video pass draws the decoded frame when there is one; otherwise it draws the
                // video's image.
                frame = item.video->frame.get();
                image = item.video->image;
                gravity = item.videoGravity;
            } else {
                continue;
            }
            const int sw = frame ? frame->width : image->width;
            const int sh = frame ? frame->height : image->height;
            if (sw <= 0 || sh <= 0) continue;
            // The source region shown and the target rectangle it fills.
            double cw = sw, ch = sh;
            PixelRect target = item.rect;
            const double sx = static_cast<double>(item.rect.width) / sw, sy = static_cast<double>(item.rect.height) / sh;
            // Fill crops the source to the rect's aspect: 1920×1080 into 1000×1000 gives s ≈
            // 0.926, a 1080×1080 region, cropX 420.
            if (gravity == Gravity::resizeAspectFill) {
                const double s = std::max(sx, sy);
                cw = std::min<double>(sw, item.rect.width / s);
                ch = std::min<double>(sh, item.rect.height / s);
            } else if (gravity == Gravity::resizeAspect) {
                // Fit scales the whole source inside and centers it: 1920×1080 into 1000×1000
                // gives a 1000×563 target moved down 218 pixels.
                const double s = std::min(sx, sy);
                target.width = static_cast<int>(std::lround(sw * s));
                target.height = static_cast<int>(std::lround(sh * s));
                target.x += (item.rect.width - target.width) / 2;
                target.y += (item.rect.height - target.height) / 2;
            }
            // Crop offsets and sizes are rounded down to even, and sizes to at least 2, so
            // subsampled chroma planes start on whole samples.
            int cropX = static_cast<int>((sw - cw) / 2) & ~1, cropY = static_cast<int>((sh - ch) / 2) & ~1;
            const int cropW = std::max(2, static_cast<int>(cw) & ~1), cropH = std::max(2, static_cast<int>(ch) & ~1);
            if (target.width <= 0 || target.height <= 0) continue;

            const std::uint8_t* planes[4] = {};
            int strides[4] = {};
            int format = AV_PIX_FMT_BGRA;
            if (frame) {
                format = frame->format;
                const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
                if (!d) continue;
                // Chroma planes (1 and 2) are offset by the crop shifted by the format's
                // subsampling; plane 0 advances by `comp[0].step` bytes per pixel, the other
                // planes by one byte per sample.
                for (int p = 0; p < 4 && frame->data[p]; ++p) {
                    const int shiftX = (p == 1 || p == 2) ? d->log2_chroma_w : 0;
                    const int shiftY = (p == 1 || p == 2) ? d->log2_chroma_h : 0;
                    const int bytes = d->comp[0].step > 0 && p == 0 ? d->comp[0].step : 1;
                    planes[p] = frame->data[p] + static_cast<std::ptrdiff_t>(cropY >> shiftY) * frame->linesize[p] +
                                static_cast<std::ptrdiff_t>((cropX >> shiftX) * bytes);
                    strides[p] = frame->linesize[p];
                }
            } else {
                // Still images are packed BGRA, 4 bytes per pixel.
                planes[0] = image->pixels.data() + static_cast<std::ptrdiff_t>(cropY) * image->stride + 4 * cropX;
                strides[0] = image->stride;
            }
            SwsContext* context = scaler(key, std::min(cropW, sw), std::min(cropH, sh), format, target.width,
                                         target.height);
            if (!context) continue;
            // Scaling straight into the buffer is taken only for a decoded frame at full opacity
            // whose target lies wholly inside the buffer.
            const bool direct = item.opacity >= 1.0 && target.x >= 0 && target.y >= 0 &&
                                target.x + target.width <= width && target.y + target.height <= height &&
                                (frame || (image && false));
            if (direct) {
                std::uint8_t* dst[4] = {pixels + static_cast<std::ptrdiff_t>(target.y) * stride + 4 * target.x};
                int dstStride[4] = {stride};
                sws_scale(context, planes, strides, 0, std::min(cropH, sh), dst, dstStride);
                continue;
            }
            // Scratch is reused across passes and holds the target as packed rows of width·4
            // bytes.
            scratch.resize(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4);
            std::uint8_t* dst[4] = {scratch.data()};
            int dstStride[4] = {target.width * 4};
            sws_scale(context, planes, strides, 0, std::min(cropH, sh), dst, dstStride);
            const PixelRect visible = clip(target, width, height);
            for (int y = visible.y; y < visible.y + visible.height; ++y) {
                std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                const std::uint8_t* src = scratch.data() + static_cast<std::ptrdiff_t>(y - target.y) * target.width * 4;
                for (int x = visible.x; x < visible.x + visible.width; ++x) {
                    std::uint8_t* d = row + 4 * x;
                    const std::uint8_t* p = src + 4 * (x - target.x);
                    // Frame pixels are treated as opaque: alpha is forced to 255, then they are
                    // blended at the item's opacity; image pixels are blended as premultiplied
                    // BGRA.
                    if (frame && item.opacity >= 1.0) std::memcpy(d, p, 3), d[3] = 255;
                    else if (frame) {
                        const std::uint8_t opaque[4] = {p[0], p[1], p[2], 255};
                        blend(d, opaque, item.opacity);
                    } else {
                        blend(d, p, item.opacity);
                    }
                }
            }
        }
    }
    return walk.animating;
}

}  // namespace vividra::layers
