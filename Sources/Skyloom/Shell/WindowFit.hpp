#pragma once
// Where the main window goes when it is created: the frame saved at the last launch when
// it still fits on a screen, else a size fitted to the primary screen's available area
// (the screen less panels and docks), centred there.

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace vividra::windowFit {

// The main window's content size at creation and its minimum.
inline constexpr QSize mainSize{1594, 1044};
inline constexpr QSize mainMinimum{960, 680};
// What the fitted window leaves free of the available area, in each direction.
inline constexpr int margin = 60;

// The content rectangle of a new main window on a screen whose available area is
// `available`: width the smaller of (available width − 60) and 1594, height the smaller of
// (available height − 60) and 1044, neither below the minimum size, centred in the area.
QRect fitted(const QRect& available);

// The content rectangle to restore: `saved` (grown to the minimum size) when it is a
// valid rectangle that overlaps one of the screens' available areas by at least a
// quarter of the minimum height (170) in each direction, so the window can still be
// grabbed; none otherwise (a screen that is gone, a corrupt value).
std::optional<QRect> restored(const std::optional<QRect>& saved, const std::vector<QRect>& availableAreas);

// A rectangle of `size` centred in `area`.
QRect centred(const QSize& size, const QRect& area);

}  // namespace vividra::windowFit
