#pragma once
// The rows of a card grid over a list model, for a page that is one `ListView` of its
// sections and card rows (a grid inside a page scroll would make every card at once):
// `CardRows { source: Lists.results; columns: Cards.gridColumns(width) }` has one row per
// `columns` items with the roles `first` and `count`; each row shows its items through a
// `CardSlice`. Rows are inserted and removed at the end as the source grows and shrinks,
// so the view keeps its row delegates and its scroll position.

#include <QAbstractListModel>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vividra {

class CardRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // The source's item count.
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemCountChanged)

public:
    enum Role { FirstRole = Qt::UserRole + 1, CountRole };

    explicit CardRows(QObject* parent = nullptr);

    QAbstractItemModel* source() const { return source_; }
    void setSource(QAbstractItemModel* source);
    int columns() const { return columns_; }
    void setColumns(int columns);
    int itemCount() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void columnsChanged();
    void itemCountChanged();

private:
    int rowsFor(int items) const { return items == 0 ? 0 : (items + columns_ - 1) / columns_; }
    // Follows the source's count: rows added or removed at the end, the changed counts
    // announced; `allChanged` announces every row (the columns changed).
    void follow(bool allChanged = false);
    void followShape();

    QPointer<QAbstractItemModel> source_;
    int columns_ = 1;
    int items_ = 0;
};

// A window of `count` items of a list model from `first` on, with the source's roles:
// the items of one card row. It follows the source: changed items are announced, items
// that arrive in or leave the window are announced as changes of its rows (its own rows
// are added or removed only when its length changes), so the cards stay. While not
// `active` (its row waits in the view's pool of delegates for reuse) it follows nothing
// and keeps its cards; made active again, it catches up in one refit. A window that falls
// wholly past the source's end belongs to a row the grid is taking out: it keeps its cards
// too, until it shows items again.
class CardSlice : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY firstChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit CardSlice(QObject* parent = nullptr);

    QAbstractItemModel* source() const { return source_; }
    void setSource(QAbstractItemModel* source);
    int first() const { return first_; }
    void setFirst(int first);
    int count() const { return count_; }
    void setCount(int count);
    bool active() const { return active_; }
    void setActive(bool active);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void firstChanged();
    void countChanged();
    void activeChanged();

private:
    int length() const;
    // The window moved or the source changed shape: adjust the length, announce the rest
    // (once active again, while inactive).
    void refit();
    // The source changed shape: one refit once its change is over (a reorder comes as
    // many moves).
    void refitLater();
    void sourceDataChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles);

    QPointer<QAbstractItemModel> source_;
    int first_ = 0;
    int count_ = 0;
    int shown_ = 0;
    bool refitPending_ = false;
    bool active_ = true;
    // A refit was held back while inactive.
    bool stale_ = false;
};

}  // namespace vividra
