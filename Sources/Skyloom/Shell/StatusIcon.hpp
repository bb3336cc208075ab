#pragma once
// The status item's picture: "logo-menu.png" of the resources at 18 × 18, used as a
// template (its alpha drawn in the text colour of the current look, as the desktop has
// no template tinting of its own), else the "sparkles" symbol in the same colour.

#include <QColor>
#include <QIcon>
#include <QImage>

#include <filesystem>
#include <optional>

#include "Skyloom/Platform/Appearance.hpp"

namespace vividra::statusIcon {

// The logical size of the picture.
inline constexpr int side = 18;

// "logo-menu.png" of `resources`; none when it is missing or unreadable.
std::optional<QImage> load(const std::filesystem::path& resources);

// `image`'s alpha in `colour`, scaled to `pixels` square.
QImage tinted(const QImage& image, const QColor& colour, int pixels);

// The "sparkles" symbol drawn in `colour`, `pixels` square.
QImage sparkles(const QColor& colour, int pixels);

// The text colour of `look`.
QColor textColour(const platform::Look& look);

// The icon of the status item: the logo (else the symbol) tinted for `look`, at 18 and 36
// pixels.
QIcon icon(const std::optional<QImage>& logo, const platform::Look& look);

}  // namespace vividra::statusIcon
