// The wrapping layout of the filter chips.
#include "Skyloom/Views/Controls/FlowLayout.hpp"

#include <algorithm>

namespace vividra {

flowLayout::Placement flowLayout::layout(std::optional<double> proposedWidth, std::span<const QSizeF> sizes,
                                         double spacing) {
    const double available = proposedWidth.value_or(unspecifiedWidth);
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    Placement placement;
    placement.origins.reserve(sizes.size());
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        placement.origins.emplace_back(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    placement.size = QSizeF(available, y + rowHeight);
    return placement;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

void FlowLayout::componentComplete() {
    QQuickItem::componentComplete();
    for (QQuickItem* child : childItems()) follow(child);
    polish();
}

void FlowLayout::follow(QQuickItem* child) {
    const auto again = [this] { polish(); };
    connect(child, &QQuickItem::implicitWidthChanged, this, again);
    connect(child, &QQuickItem::implicitHeightChanged, this, again);
    connect(child, &QQuickItem::visibleChanged, this, again);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        follow(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    } else if (change == ItemVisibleHasChanged) {
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) polish();
}

std::vector<QQuickItem*> FlowLayout::placedChildren() const {
    // A hidden layout's children all read as hidden, whatever their own setting: it places
    // every one (a page behind the search panel is drawn through a blurred copy of it, and
    // may have been made there), then again by their own visibility once it shows.
    const bool shown = isVisible();
    std::vector<QQuickItem*> placed;
    for (QQuickItem* child : childItems()) {
        // A repeater is an item without a place of its own: its delegates follow it.
        if (child->inherits("QQuickRepeater") || (shown && !child->isVisible())) continue;
        placed.push_back(child);
    }
    return placed;
}

void FlowLayout::updatePolish() {
    const std::vector<QQuickItem*> children = placedChildren();
    std::vector<QSizeF> sizes;
    sizes.reserve(children.size());
    for (const QQuickItem* child : children) {
        // The ideal size: the implicit one, else the size the child was given.
        sizes.emplace_back(child->implicitWidth() > 0 ? child->implicitWidth() : child->width(),
                           child->implicitHeight() > 0 ? child->implicitHeight() : child->height());
    }
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const flowLayout::Placement placement = flowLayout::layout(proposed, sizes, spacing_);
    int rows = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i]->setPosition(placement.origins[i]);
        children[i]->setSize(sizes[i]);
        if (i == 0 || placement.origins[i].y() != placement.origins[i - 1].y()) ++rows;
    }
    setImplicitSize(placement.size.width(), placement.size.height());
    if (rows != rows_) {
        rows_ = rows;
        emit rowsChanged();
    }
}

}  // namespace vividra
