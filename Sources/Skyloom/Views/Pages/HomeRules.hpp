#pragma once
// The computed rules of the home page: the hero's height and where its layers lie for a
// page width, and the carousel's positions (the one shown, the ringed thumbnail, where a
// firing of its timer moves), as plain functions; `Home`, the layout for QML.

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

namespace vividra {

namespace heroLayout {

// The hero's height for the page's width: min(max(width × 0.515, 670), 835).
double height(double width);
// The media under the hero reaches 80 below it, the shade 90.
double mediaHeight(double width);
double shadeHeight(double width);
// The text block starts 0.53 of the height down.
double textTop(double width);
// The thumbnail strip's top edge lies 150 above the hero's bottom edge.
double stripTop(double width);

inline constexpr double sidePadding = 48;
inline constexpr double thumbnailWidth = 160;
inline constexpr double thumbnailHeight = 98;
inline constexpr double thumbnailRadius = 21;
inline constexpr double thumbnailSpacing = 12;
// The rails section: 18 above it, 44 between rails, 60 below it.
inline constexpr double railsTop = 18;
inline constexpr double railSpacing = 44;
inline constexpr double railsBottom = 60;

}  // namespace heroLayout

namespace heroCarousel {

// What a firing of the carousel's timer looks at, in the order it looks.
struct Facts {
    bool browserVisible = true;
    bool hovered = false;
    bool searchVisible = false;
    bool detailOpen = false;
    bool rendersViews = false;
    // The number of featured wallpapers.
    int count = 0;
};

// The position a firing moves the carousel to from `index`: (index + 1) mod count, or
// none at the first fact that holds it back (the window hidden, the pointer over the
// page, the search panel or a detail page open, the views rendered offscreen, nothing
// featured). A negative index counts from the end, as the shown wallpaper does.
std::optional<int> next(const Facts& facts, int index);
// The position of the featured wallpaper shown for `index`: index mod count (counted from
// the end when negative); -1 when nothing is featured.
int shownIndex(int index, int count);
// The thumbnail that carries the ring: `index` when it names a thumbnail, else -1 (an
// index past a list that became shorter rings nothing).
int ringedIndex(int index, int count);

}  // namespace heroCarousel

// The hero's layout for QML: `Home.heroHeight(width)`, ...
class HomeRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Home)
    QML_SINGLETON
    Q_PROPERTY(double sidePadding MEMBER sidePadding_ CONSTANT)
    Q_PROPERTY(double thumbnailWidth MEMBER thumbnailWidth_ CONSTANT)
    Q_PROPERTY(double thumbnailHeight MEMBER thumbnailHeight_ CONSTANT)
    Q_PROPERTY(double thumbnailRadius MEMBER thumbnailRadius_ CONSTANT)
    Q_PROPERTY(double thumbnailSpacing MEMBER thumbnailSpacing_ CONSTANT)
    Q_PROPERTY(double railsTop MEMBER railsTop_ CONSTANT)
    Q_PROPERTY(double railSpacing MEMBER railSpacing_ CONSTANT)
    Q_PROPERTY(double railsBottom MEMBER railsBottom_ CONSTANT)

public:
    explicit HomeRules(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE double heroHeight(double width) const { return heroLayout::height(width); }
    Q_INVOKABLE double mediaHeight(double width) const { return heroLayout::mediaHeight(width); }
    Q_INVOKABLE double shadeHeight(double width) const { return heroLayout::shadeHeight(width); }
    Q_INVOKABLE double textTop(double width) const { return heroLayout::textTop(width); }
    Q_INVOKABLE double stripTop(double width) const { return heroLayout::stripTop(width); }

private:
    double sidePadding_ = heroLayout::sidePadding;
    double thumbnailWidth_ = heroLayout::thumbnailWidth;
    double thumbnailHeight_ = heroLayout::thumbnailHeight;
    double thumbnailRadius_ = heroLayout::thumbnailRadius;
    double thumbnailSpacing_ = heroLayout::thumbnailSpacing;
    double railsTop_ = heroLayout::railsTop;
    double railSpacing_ = heroLayout::railSpacing;
    double railsBottom_ = heroLayout::railsBottom;
};

}  // namespace vividra
