// The rows of a card grid and the window of one row.
#include "Skyloom/Views/Lists/CardRows.hpp"

#include <algorithm>

namespace vividra {

namespace {

// Calls `changed` on every change of the source's shape.
template <typename Owner>
void connectShape(QAbstractItemModel* source, Owner* owner, void (Owner::*changed)()) {
    QObject::connect(source, &QAbstractItemModel::rowsInserted, owner, changed);
    QObject::connect(source, &QAbstractItemModel::rowsRemoved, owner, changed);
    QObject::connect(source, &QAbstractItemModel::rowsMoved, owner, changed);
    QObject::connect(source, &QAbstractItemModel::layoutChanged, owner, changed);
    QObject::connect(source, &QAbstractItemModel::modelReset, owner, changed);
}

}  // namespace

CardRows::CardRows(QObject* parent) : QAbstractListModel(parent) {}

void CardRows::setSource(QAbstractItemModel* source) {
    if (source == source_) return;
    if (source_) source_->disconnect(this);
    source_ = source;
    if (source_) connectShape(source_.data(), this, &CardRows::followShape);
    emit sourceChanged();
    follow();
}

void CardRows::setColumns(int columns) {
    columns = std::max(columns, 1);
    if (columns == columns_) return;
    // Rows keep their places: the new count of rows is reached at the end, then every
    // row's window is announced.
    const int before = rowsFor(items_);
    const int after = items_ == 0 ? 0 : (items_ + columns - 1) / columns;
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        columns_ = columns;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        columns_ = columns;
        endRemoveRows();
    }
    columns_ = columns;
    if (after > 0) emit dataChanged(index(0), index(after - 1), {FirstRole, CountRole});
    emit columnsChanged();
}

void CardRows::followShape() {
    follow();
}

void CardRows::follow(bool allChanged) {
    const int items = source_ ? source_->rowCount() : 0;
    const int before = rowsFor(items_);
    const int after = rowsFor(items);
    const int oldItems = items_;
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        items_ = items;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        items_ = items;
        endRemoveRows();
    }
    items_ = items;
    // Only the last row's length changes (row i always starts at i × columns).
    if (allChanged && after > 0) {
        emit dataChanged(index(0), index(after - 1), {FirstRole, CountRole});
    } else if (oldItems != items) {
        for (const int row : {before - 1, after - 1}) {
            if (row >= 0 && row < after) emit dataChanged(index(row), index(row), {CountRole});
        }
    }
    if (oldItems != items) emit itemCountChanged();
}

int CardRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowsFor(items_);
}

QVariant CardRows::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int first = index.row() * columns_;
    if (role == FirstRole) return first;
    if (role == CountRole) return std::min(columns_, items_ - first);
    return {};
}

QHash<int, QByteArray> CardRows::roleNames() const {
    return {{FirstRole, "first"}, {CountRole, "count"}};
}

CardSlice::CardSlice(QObject* parent) : QAbstractListModel(parent) {}

void CardSlice::setSource(QAbstractItemModel* source) {
    if (source == source_) return;
    if (source_) source_->disconnect(this);
    beginResetModel();
    source_ = source;
    shown_ = length();
    endResetModel();
    if (source_) {
        // From the first announcement of a change on: a source whose update comes as several
        // steps (a list diff removes one range at a time) still holds rows on their way out,
        // which read nothing, until its last step.
        connect(source_, &QAbstractItemModel::rowsAboutToBeInserted, this, &CardSlice::refitLater);
        connect(source_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CardSlice::refitLater);
        connect(source_, &QAbstractItemModel::rowsAboutToBeMoved, this, &CardSlice::refitLater);
        connect(source_, &QAbstractItemModel::layoutAboutToBeChanged, this, &CardSlice::refitLater);
        connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, &CardSlice::refitLater);
        connect(source_, &QAbstractItemModel::dataChanged, this, &CardSlice::sourceDataChanged);
    }
    emit sourceChanged();
}

void CardSlice::setFirst(int first) {
    first = std::max(first, 0);
    if (first == first_) return;
    first_ = first;
    emit firstChanged();
    // While the source is changing (the grid's rows follow it at once) the refit waits for
    // the change to be over: rows that go would read nothing before.
    if (!refitPending_) refit();
}

void CardSlice::setCount(int count) {
    count = std::max(count, 0);
    if (count == count_) return;
    count_ = count;
    emit countChanged();
    if (!refitPending_) refit();
}

void CardSlice::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    emit activeChanged();
    if (active_ && stale_) refit();
}

int CardSlice::length() const {
    if (!source_) return 0;
    return std::clamp(source_->rowCount() - first_, 0, count_);
}

void CardSlice::refitLater() {
    if (refitPending_) return;
    refitPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        refitPending_ = false;
        refit();
    }, Qt::QueuedConnection);
}

void CardSlice::refit() {
    const int wanted = length();
    // Inactive, or wholly past the source's end: the grid has no empty rows, so this row is
    // on its way into the pool; its cards stay for its reuse.
    stale_ = !active_ || (wanted == 0 && shown_ > 0 && count_ > 0);
    if (stale_) return;
    if (wanted > shown_) {
        beginInsertRows({}, shown_, wanted - 1);
        shown_ = wanted;
        endInsertRows();
    } else if (wanted < shown_) {
        beginRemoveRows({}, wanted, shown_ - 1);
        shown_ = wanted;
        endRemoveRows();
    }
    // What the kept rows show may have changed: a change of every role lets their
    // cards rebind in place.
    if (shown_ > 0) emit dataChanged(index(0), index(shown_ - 1));
}

void CardSlice::sourceDataChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
    if (refitPending_ || stale_) return;  // the refit announces every row
    const int top = std::max(from.row(), first_) - first_;
    const int bottom = std::min(to.row() - first_, shown_ - 1);
    if (top > bottom) return;
    if (active_) emit dataChanged(index(top), index(bottom), roles);
    else stale_ = true;
}

int CardSlice::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}


QVariant CardSlice::data(const QModelIndex& index, int role) const {
    if (!source_ || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    return source_->data(source_->index(first_ + index.row(), 0), role);
}

QHash<int, QByteArray> CardSlice::roleNames() const {
    return source_ ? source_->roleNames() : QHash<int, QByteArray>{};
}

}  // namespace vividra
