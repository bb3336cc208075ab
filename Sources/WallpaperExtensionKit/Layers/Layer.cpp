// Layer trees and transactions.
#include "WallpaperExtensionKit/Layers/Layer.hpp"

#include <algorithm>
#include <cmath>

namespace vividra::layers {

// Recursive, so a thread already holding it may call the locking getters and setters again; one
// lock covers every tree of the process.
std::recursive_mutex& treeMutex() {
    static auto* mutex = new std::recursive_mutex;  // kept for the process: threads may use it during exit
    return *mutex;
}

// Example: 0 to 10, duration 2, autoreverses, repeatCount 1: the cycle is 4 and the total 4; at
// elapsed 3 the phase 3 is past the duration, so progress is (4 − 3) / 2 = 0.5 and the value 5; at
// elapsed 4 it ends at 0.
std::pair<double, bool> BasicAnimation::valueAt(double now) const {
    // A zero, negative or NaN duration ends at once on toValue.
    if (!(duration > 0)) return {toValue, true};
    double elapsed = std::max(0.0, now - beginTime);
    const double cycle = autoreverses ? 2 * duration : duration;
    const double total = repeatCount * cycle;
    // An infinite repeatCount makes total infinite, so the animation never ends; repeatCount 0
    // ends it immediately.
    if (std::isfinite(total) && elapsed >= total) return {autoreverses ? fromValue : toValue, true};
    double phase = std::fmod(elapsed, cycle);
    double progress = phase <= duration ? phase / duration : (cycle - phase) / duration;
    return {fromValue + (toValue - fromValue) * progress, false};
}

// The constructor is protected, so make_shared cannot reach it; owning every layer by shared_ptr
// is what the weak_from_this calls below rely on.
std::shared_ptr<Layer> Layer::make() {
    return std::shared_ptr<Layer>(new Layer());
}

Layer::~Layer() = default;

#define LAYER_GETTER(type, name, field)              \
    type Layer::name() const {                       \
        std::lock_guard lock(treeMutex());           \
        return state_.field;                         \
    }
// Setters assign under the lock and call changed() only after releasing it, so the host's
// treeChanged runs without treeMutex held.
#define LAYER_SETTER(type, name, field)              \
    void Layer::name(type value) {                   \
        {                                            \
            std::lock_guard lock(treeMutex());       \
            state_.field = std::move(value);         \
        }                                            \
        changed();                                   \
    }

LAYER_GETTER(std::string, name, name)
LAYER_SETTER(std::string, setName, name)
LAYER_GETTER(Rect, bounds, bounds)
LAYER_SETTER(const Rect&, setBounds, bounds)
LAYER_GETTER(Point, position, position)
LAYER_SETTER(const Point&, setPosition, position)
LAYER_GETTER(Point, anchorPoint, anchor)
LAYER_SETTER(const Point&, setAnchorPoint, anchor)
LAYER_GETTER(double, contentsScale, contentsScale)
LAYER_SETTER(double, setContentsScale, contentsScale)
LAYER_GETTER(Gravity, contentsGravity, contentsGravity)
LAYER_SETTER(Gravity, setContentsGravity, contentsGravity)
LAYER_GETTER(double, opacity, opacity)
LAYER_GETTER(std::optional<Color>, backgroundColor, background)
LAYER_SETTER(std::optional<Color>, setBackgroundColor, background)
LAYER_GETTER(std::shared_ptr<const media::Image>, contents, contents)
LAYER_SETTER(std::shared_ptr<const media::Image>, setContents, contents)
LAYER_GETTER(std::optional<Gradient>, gradient, gradient)
LAYER_SETTER(std::optional<Gradient>, setGradient, gradient)
LAYER_GETTER(bool, isOpaque, opaque)
LAYER_SETTER(bool, setOpaque, opaque)
LAYER_GETTER(std::shared_ptr<media::SampleBufferDisplay>, videoDisplay, video)
LAYER_GETTER(Gravity, videoGravity, videoGravity)

#undef LAYER_GETTER
#undef LAYER_SETTER

void Layer::setOpacity(double opacity) {
    {
        std::lock_guard lock(treeMutex());
        // NaN becomes 1; 1.5 clamps to 1 and −0.2 to 0.
        state_.opacity = std::clamp(std::isnan(opacity) ? 1.0 : opacity, 0.0, 1.0);
    }
    changed();
}

Rect Layer::frame() const {
    std::lock_guard lock(treeMutex());
    const auto& s = state_;
    // Example: position (100, 50), anchor (0.5, 0.5), size 40 × 20 gives origin (80, 40); the
    // bounds' origin is ignored.
    return Rect{{s.position.x - s.anchor.x * s.bounds.size.width, s.position.y - s.anchor.y * s.bounds.size.height},
                s.bounds.size};
}

void Layer::setFrame(const Rect& frame) {
    {
        std::lock_guard lock(treeMutex());
        state_.bounds = Rect{{0, 0}, frame.size};
        // Inverse of frame() with the current anchor: that same frame gives back position (100,
        // 50).
        state_.position = {frame.origin.x + state_.anchor.x * frame.size.width,
                           frame.origin.y + state_.anchor.y * frame.size.height};
    }
    changed();
}

void Layer::setVideoDisplay(std::shared_ptr<media::SampleBufferDisplay> display, Gravity videoGravity) {
    {
        std::lock_guard lock(treeMutex());
        state_.video = display;
        state_.videoGravity = videoGravity;
    }
    if (display) {
        // Only a weak pointer is captured, so the observer owns nothing and does nothing once the
        // layer is gone; the root host is looked up on each frame shown.
        display->setDisplayedFrameObserver([weak = weak_from_this()] {
            auto layer = weak.lock();
            if (!layer) return;
            std::shared_ptr<LayerHost> host;
            {
                std::lock_guard lock(treeMutex());
                host = layer->rootHostLocked();
            }
            if (host) host->videoFrameShown();
        });
    }
    changed();
}

std::vector<std::shared_ptr<Layer>> Layer::sublayers() const {
    std::lock_guard lock(treeMutex());
    return sublayers_;
}

std::shared_ptr<Layer> Layer::superlayer() const {
    std::lock_guard lock(treeMutex());
    return superlayer_.lock();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // Null or self is ignored. Detaching first keeps a layer in one sublayers_ list only;
    // re-adding to the same parent moves it to the end of the list.
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    {
        std::lock_guard lock(treeMutex());
        sublayers_.push_back(layer);
        // Parents own children through sublayers_; the back link is weak, so there is no ownership
        // cycle.
        layer->superlayer_ = weak_from_this();
    }
    changed();
}

void Layer::removeFromSuperlayer() {
    std::shared_ptr<Layer> parent;
    {
        std::lock_guard lock(treeMutex());
        parent = superlayer_.lock();
        if (!parent) return;
        auto& siblings = parent->sublayers_;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [this](const std::shared_ptr<Layer>& l) { return l.get() == this; }),
                       siblings.end());
        superlayer_.reset();
    }
    // The old parent is notified, since the detached layer no longer reaches that tree's host.
    parent->changed();
}

void Layer::addAnimation(BasicAnimation animation, const std::string& key) {
    {
        std::lock_guard lock(treeMutex());
        // An animation under the same key is replaced.
        state_.animations[key] = std::move(animation);
    }
    changed();
}

void Layer::removeAnimation(const std::string& key) {
    {
        std::lock_guard lock(treeMutex());
        state_.animations.erase(key);
    }
    changed();
}

std::vector<std::string> Layer::animationKeys() const {
    std::lock_guard lock(treeMutex());
    std::vector<std::string> keys;
    for (const auto& [key, animation] : state_.animations) keys.push_back(key);
    return keys;
}

void Layer::setHost(std::weak_ptr<LayerHost> host) {
    std::lock_guard lock(treeMutex());
    host_ = std::move(host);
}

std::shared_ptr<LayerHost> Layer::host() const {
    std::lock_guard lock(treeMutex());
    return host_.lock();
}

// Caller holds treeMutex. Follows superlayer links to the root and returns its host; host_ on a
// non-root layer is ignored, and null comes back when none is set or it has expired.
std::shared_ptr<LayerHost> Layer::rootHostLocked() const {
    const Layer* layer = this;
    while (true) {
        auto parent = layer->superlayer_.lock();
        if (!parent) return layer->host_.lock();
        layer = parent.get();
    }
}

void Layer::changed() const {
    std::shared_ptr<LayerHost> host;
    {
        std::lock_guard lock(treeMutex());
        host = rootHostLocked();
    }
    if (host) host->treeChanged();
}

namespace transaction {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<LayerHost*, std::function<void()>> hosts;
};

Registry& registry() {
    static auto* instance = new Registry;  // kept for the process: threads may flush during exit
    return *instance;
}

// Nesting depth and the actions flag are per thread; other threads' transactions do not touch
// them.
thread_local int depth = 0;
thread_local bool actionsDisabled = false;

}  // namespace

void begin() {
    ++depth;
}

void commit() {
    // An unmatched commit leaves depth at 0; the flag resets once the outermost commit brings
    // depth to 0.
    if (depth > 0) --depth;
    if (depth == 0) actionsDisabled = false;
}

void flush() {
    // Callbacks are copied under the registry mutex and run after it is released, so one may
    // register or unregister a host without deadlocking; every registered callback runs, whatever
    // the nesting depth.
    std::vector<std::function<void()>> flushed;
    {
        std::lock_guard lock(registry().mutex);
        for (const auto& [host, callback] : registry().hosts) flushed.push_back(callback);
    }
    for (const auto& callback : flushed) callback();
}

void setDisableActions(bool disable) {
    actionsDisabled = disable;
}

bool disableActions() {
    return actionsDisabled;
}

void registerHost(LayerHost* host, std::function<void()> flushed) {
    std::lock_guard lock(registry().mutex);
    // Registering a host again replaces its callback.
    registry().hosts[host] = std::move(flushed);
}

void unregisterHost(LayerHost* host) {
    std::lock_guard lock(registry().mutex);
    registry().hosts.erase(host);
}

}  // namespace transaction
}  // namespace vividra::layers
