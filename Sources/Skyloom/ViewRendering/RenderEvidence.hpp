#pragma once
// The offscreen rendering of the application's own views ("--render-views"): the three
// looks, the capture of one item into a PNG file and the run over every scene.

#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "Skyloom/Platform/Appearance.hpp"

class QQuickItem;

namespace vividra {

class AppModel;

namespace RenderEvidence {

// One look every scene is drawn in: its name (part of file names and of the manifest), the
// appearance, the text-size step (the platform's order of sizes: 3 is "large", the default,
// 8 is "accessibility2") and that step's name.
struct Variant {
    std::string_view name;
    platform::Look appearance;
    int text = 3;
    std::string_view textSize;
};

// "light", "dark" and "dark-large-text", in the order the scenes are drawn in.
const std::array<Variant, 3>& variants();

// Draws `item` and its descendants as they are now from the scene graph at `scale` pixels
// per logical pixel, (trunc(width) * scale) x (trunc(height) * scale), and replaces
// `destination` with the PNG (written beside it and renamed over it: a link or FIFO at the
// name is replaced, never written through or waited on). True exactly when the file was
// written: a size that is no positive finite number, an item on no visible window, a grab
// not ready within 10 s, or a failed write (a folder at the name; no folder is made) write
// nothing and give false. Main thread.
QCoro::Task<bool> capture(QQuickItem* item, std::filesystem::path destination, int scale);

// The whole run on the live model: the browse scenes of the main view, then the welcome
// and settings views, each in every variant, into "RenderedViews" of the data folder (made as
// a real folder in place of a link or anything else of that name) with
// "render-manifest.json"; ends with the line "Rendered own views to <folder>" on standard
// output. Never fails; waits on the model's scheduler. A stop ends every wait at once; each
// scene is still drawn and captured, the manifest written and the line printed as usual.
QCoro::Task<void> run(AppModel& model, std::stop_token stop = {});

}  // namespace RenderEvidence

}  // namespace vividra
