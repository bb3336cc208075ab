#pragma once
// The wrapping layout of the filter chips: children left to right at their ideal sizes,
// a new row whenever the next child would pass the available width. `flowLayout::layout`
// is the rule; `FlowLayout` is the QML item that places its children by it.

#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <span>
#include <vector>

namespace vividra {

namespace flowLayout {

// The width rows wrap at when none is proposed.
inline constexpr double unspecifiedWidth = 1000;

struct Placement {
    // Always the available width, never that of the widest row; the height ends at the
    // last row's tallest child (0 without children).
    QSizeF size;
    // One top-left corner per child, in child order.
    std::vector<QPointF> origins;

    bool operator==(const Placement&) const = default;
};

// Places children of the given ideal sizes, `spacing` apart both ways. A child wraps when
// it is not the first of its row and would end beyond the width (a child ending exactly
// at it stays); a first child wider than the width stays in its row and overflows. A row
// is as tall as its tallest child; every child keeps the row's top edge.
Placement layout(std::optional<double> proposedWidth, std::span<const QSizeF> sizes, double spacing);

}  // namespace flowLayout

// `FlowLayout { width: …; spacing: 14; Chip {…} … }`: its visible children (a Repeater's
// delegates included, in their order) placed by `flowLayout::layout`, each at its implicit
// size. The width proposed is the item's own width when one is set, else 1000; the
// implicit size is the placement's size. It measures again whenever a child comes, goes,
// shows, hides or changes its implicit size, and whenever the width or spacing changes.
// While the layout itself is hidden (drawn only through an effect's copy) it places every
// child: a child meant to be absent is inserted and taken out, not hidden.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    // How many rows the last placement made (0 without children).
    Q_PROPERTY(int rows READ rows NOTIFY rowsChanged)

public:
    explicit FlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    int rows() const { return rows_; }

signals:
    void spacingChanged();
    void rowsChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    // The children taking part: visible items other than repeaters (all of them while
    // the layout is hidden).
    std::vector<QQuickItem*> placedChildren() const;
    void follow(QQuickItem* child);

    qreal spacing_ = 0;
    int rows_ = 0;
};

}  // namespace vividra
