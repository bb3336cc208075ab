/*
 * Installs the colour pattern at most once per display key, tracked in a process-wide set. The bar
 * layer is built in one transaction, and its sweep animation is added and flushed before the
 * surface size is logged. The enabled checks read the flag file anew on each call.
 */
#include "SkyloomExtension/Diagnostics/ColorDiag.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

namespace {

// The surfaces that carry the pattern; it only grows.
struct Installed {
    std::mutex mutex;
    std::unordered_set<DisplayKey> keys;
};

Installed& installed() {
    // Never freed, so it stays valid for calls made while the process exits.
    static auto* const set = new Installed();
    return *set;
}

// The whole-number part of a layer size, as the log line shows it.
std::int64_t wholePart(double value) {
    // Non-finite values and magnitudes of 9.2e18 or more print as 0, which keeps the cast in
    // range; 1920.7 prints as 1920 and -3.9 as -3.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

namespace ColorDiag {

bool enabled(const std::filesystem::path& documents) {
    return diagnosticSwitch::isPresent(documents, diagnosticSwitch::colorDiagnostics);
}

bool enabled() { return enabled(ExtensionContainer::documents()); }

}  // namespace ColorDiag

void colorDiagInstall(const std::shared_ptr<layers::Layer>& rootLayer, const DisplayKey& key,
                      const platform::Clock& clock, ExtensionLog& log) {
    {
        Installed& set = installed();
        std::lock_guard lock(set.mutex);
        // The key is claimed before any layer work, so a later or racing call for the same key
        // returns here untouched.
        if (!set.keys.insert(key).second) return;
    }
    const layers::Rect bounds = rootLayer->bounds();
    const double width = bounds.size.width;
    const double height = bounds.size.height;

    auto fill = layers::Layer::make();
    layers::transaction::begin();
    layers::transaction::setDisableActions(true);
    rootLayer->setContents(nullptr);
    rootLayer->setBackgroundColor(ColorDiag::backgroundColor);
    for (const auto& sublayer : rootLayer->sublayers()) sublayer->removeFromSuperlayer();
    fill->setName(ColorDiag::barLayerName);
    // Anchored at its left edge and centred vertically, so a growing width extends the bar
    // rightwards from x = 0.
    fill->setAnchorPoint({0.0, 0.5});
    fill->setPosition({0.0, bounds.origin.y + height / 2});
    fill->setBounds({{0.0, 0.0}, {width, height}});
    fill->setBackgroundColor(ColorDiag::barColor);
    rootLayer->addSublayer(fill);
    layers::transaction::commit();

    // Added after the commit. The begin time is the clock's monotonic now, so the sweep starts at
    // once in the surface's timebase.
    fill->addAnimation(layers::BasicAnimation{.keyPath = ColorDiag::animatedKeyPath,
                                              .fromValue = 0.0,
                                              .toValue = width,
                                              .duration = ColorDiag::sweepDuration,
                                              .autoreverses = true,
                                              .repeatCount = layers::BasicAnimation::forever,
                                              .removedOnCompletion = false,
                                              .beginTime = clock.monotonic()},
                       ColorDiag::animationKey);
    layers::transaction::flush();
    log.write(fmt::format("  [colorDiag] installed sweep on display {} ({}x{})", key.displayID, wholePart(width),
                          wholePart(height)));
}

}  // namespace vividra::extension
