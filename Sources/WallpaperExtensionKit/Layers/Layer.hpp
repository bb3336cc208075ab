#pragma once
// The layer tree the extension draws with: frames, anchor, scale, gravity, opacity,
// background, image, gradient, a video display, sublayers and basic animations, changed
// inside transactions (actions off, commit, flush). A context that hosts a tree draws it
// when a transaction flushes, when its video shows a new frame and while it animates.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"

namespace vividra::layers {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};
struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};
// Components 0...1, not premultiplied.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;
};

enum class Gravity { resize, resizeAspect, resizeAspectFill };

struct Gradient {
    std::vector<Color> colors;   // evenly spaced from start to end
    Point startPoint{0.5, 0.0};  // unit coordinates of the layer
    Point endPoint{0.5, 1.0};
};

// A property animated from one value to another: "bounds.size.width", "bounds.size.height",
// "opacity", "position.x" or "position.y".
struct BasicAnimation {
    std::string keyPath;
    double fromValue = 0;
    double toValue = 0;
    double duration = 0.25;
    bool autoreverses = false;
    double repeatCount = 1;  // infinity: for ever
    bool removedOnCompletion = true;
    // Source-clock seconds at which it began; set when it is added.
    double beginTime = 0;

    static constexpr double forever = std::numeric_limits<double>::infinity();
    // The value at `now`, and whether the animation has ended.
    std::pair<double, bool> valueAt(double now) const;
};

class Layer;

// What draws a tree: a remote context. Told when the tree changed and when a video in it
// shows a new frame.
class LayerHost {
public:
    virtual ~LayerHost() = default;
    virtual void treeChanged() = 0;
    virtual void videoFrameShown() = 0;
};

// The lock of every layer tree of the process: properties are read and written under it;
// composition copies what it draws under it and draws outside it.
std::recursive_mutex& treeMutex();

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make();
    virtual ~Layer();

    std::string name() const;
    void setName(std::string name);

    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point position() const;
    void setPosition(const Point& position);
    Point anchorPoint() const;
    void setAnchorPoint(const Point& anchor);
    // The rectangle in the superlayer's coordinates: position − anchor × size.
    Rect frame() const;
    // Sets the bounds' size (origin 0, 0) and the position that puts the frame there.
    void setFrame(const Rect& frame);
    double contentsScale() const;
    void setContentsScale(double scale);
    Gravity contentsGravity() const;
    void setContentsGravity(Gravity gravity);
    double opacity() const;
    void setOpacity(double opacity);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    std::shared_ptr<const media::Image> contents() const;
    void setContents(std::shared_ptr<const media::Image> contents);
    std::optional<Gradient> gradient() const;
    void setGradient(std::optional<Gradient> gradient);
    bool isOpaque() const;
    void setOpaque(bool opaque);

    // A sample-buffer display layer: the display's frame is drawn with the video gravity.
    std::shared_ptr<media::SampleBufferDisplay> videoDisplay() const;
    void setVideoDisplay(std::shared_ptr<media::SampleBufferDisplay> display, Gravity videoGravity);
    Gravity videoGravity() const;

    std::vector<std::shared_ptr<Layer>> sublayers() const;
    std::shared_ptr<Layer> superlayer() const;
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void removeFromSuperlayer();

    void addAnimation(BasicAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    std::vector<std::string> animationKeys() const;

    // The host of the tree whose root this layer is (set by a context). Held weakly: a
    // video frame shown on another thread may reach the host while it goes away.
    void setHost(std::weak_ptr<LayerHost> host);
    std::shared_ptr<LayerHost> host() const;

    // Under treeMutex(): the raw state, for composition.
    struct State {
        std::string name;
        Rect bounds;
        Point position;
        Point anchor{0.5, 0.5};
        double contentsScale = 1.0;
        Gravity contentsGravity = Gravity::resize;
        double opacity = 1.0;
        std::optional<Color> background;
        std::shared_ptr<const media::Image> contents;
        std::optional<Gradient> gradient;
        bool opaque = false;
        std::shared_ptr<media::SampleBufferDisplay> video;
        Gravity videoGravity = Gravity::resizeAspect;
        std::map<std::string, BasicAnimation> animations;
    };
    const State& stateLocked() const { return state_; }
    const std::vector<std::shared_ptr<Layer>>& sublayersLocked() const { return sublayers_; }

protected:
    Layer() = default;

private:
    void changed() const;
    std::shared_ptr<LayerHost> rootHostLocked() const;

    State state_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    std::weak_ptr<LayerHost> host_;
};

// Layer transactions. Changes apply at once; a flush tells every host whose tree changed
// to draw it. Nested begin/commit pairs are allowed; actions are never implicit here, so
// disabling them only records the caller's wish.
namespace transaction {
void begin();
void commit();
void flush();
void setDisableActions(bool disable);
bool disableActions();
// Hosts register to hear of flushes.
void registerHost(LayerHost* host, std::function<void()> flushed);
void unregisterHost(LayerHost* host);
}  // namespace transaction

}  // namespace vividra::layers
