#pragma once
// Draws a layer tree into a BGRA buffer (premultiplied alpha): backgrounds, gradients,
// images and video frames (scaled and converted with swscale, with the layer's gravity),
// each with its opacity, sublayers over their superlayer in order, animations at `now`.

#include <cstdint>
#include <map>
#include <memory>

#include "WallpaperExtensionKit/Layers/Layer.hpp"

struct SwsContext;

namespace vividra::layers {

class Compositor {
public:
    Compositor() = default;
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Draws `root` (its bounds × its contents scale fill the buffer) into `pixels` of
    // `width` × `height`, rows `stride` bytes apart, cleared to transparent black first.
    // Animations are evaluated at `now` (source-clock seconds). Returns whether any
    // animation is still running.
    bool compose(const Layer& root, std::uint8_t* pixels, int width, int height, int stride, double now);

private:
    struct Scaler;
    SwsContext* scaler(int key, int sourceWidth, int sourceHeight, int sourceFormat, int width, int height);
    std::map<int, SwsContext*> scalers_;
};

}  // namespace vividra::layers
