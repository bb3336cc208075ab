/*
 * Places the main window: `fitted` clamps the default size into the available area less the
 * margin, never below the minimum, and centres it with `centred`; `restored` keeps a saved frame
 * only when it still overlaps some screen's area enough.
 */
#include "Skyloom/Shell/WindowFit.hpp"

#include <algorithm>

namespace vividra::windowFit {

QRect centred(const QSize& size, const QRect& area) {
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

QRect fitted(const QRect& available) {
    // Example, available 1920 × 1080 at 0,0: width min(1860, 1594) = 1594, height min(1020, 1044)
    // = 1020, placed at (163, 30).
    const QSize size(std::max(std::min(available.width() - margin, mainSize.width()), mainMinimum.width()),
                     std::max(std::min(available.height() - margin, mainSize.height()), mainMinimum.height()));
    return centred(size, available);
}

std::optional<QRect> restored(const std::optional<QRect>& saved, const std::vector<QRect>& availableAreas) {
    if (!saved || !saved->isValid()) return std::nullopt;
    const QRect frame(saved->topLeft(), saved->size().expandedTo(mainMinimum));
    // min(960, 680) / 4 = 170 pixels.
    const int reach = std::min(mainMinimum.width(), mainMinimum.height()) / 4;
    for (const QRect& area : availableAreas) {
        const QRect overlap = frame.intersected(area);
        if (overlap.width() >= reach && overlap.height() >= reach) return frame;
    }
    return std::nullopt;
}

}  // namespace vividra::windowFit
