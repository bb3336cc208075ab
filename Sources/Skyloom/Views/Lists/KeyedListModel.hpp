#pragma once
// The base of the views' list models: a list of rows with stable keys (a wallpaper's id,
// a rail's id, ...) replaced by a diff, so that delegates and scroll positions survive a
// change: rows that went are removed, new ones inserted, rows whose record changed
// announce `dataChanged` for the record's roles, and a reordering moves rows one by one
// (all but the longest run of rows already in order).
// A reordering that needs more than `maximumMoves` moves is announced as one vertical
// sort (`layoutChanged`, persistent indexes following their rows): a view keeps its
// delegates and rebinds them instead of handling thousands of moves.

#include <QAbstractListModel>

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace vividra {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr std::size_t maximumMoves = 256;

    using QAbstractListModel::QAbstractListModel;
    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // Makes `rows` equal to `next` through the smallest announcements. `key(row)` gives
    // a row's key (keys of one list are unique: a repeated key is kept once, the first);
    // rows of equal key whose records differ announce `changedRoles`.
    template <typename Row, typename Key>
    void update(std::vector<Row>& rows, std::vector<Row> next, Key key, const QList<int>& changedRoles);
};

template <typename Row, typename Key>
void KeyedListModel::update(std::vector<Row>& rows, std::vector<Row> next, Key key, const QList<int>& changedRoles) {
    const int before = static_cast<int>(rows.size());
    // Keys are computed once per row; `wanted` gives each key's index in `next`.
    std::vector<std::string> nextKeys;
    nextKeys.reserve(next.size());
    std::unordered_map<std::string, std::size_t> wanted;
    wanted.reserve(next.size());
    {
        std::vector<Row> unique;
        unique.reserve(next.size());
        for (Row& row : next) {
            std::string rowKey = key(row);
            if (!wanted.emplace(rowKey, unique.size()).second) continue;
            nextKeys.push_back(std::move(rowKey));
            unique.push_back(std::move(row));
        }
        next = std::move(unique);
    }
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) keys.push_back(key(row));
    const auto erase = [](auto& list, std::size_t first, std::size_t end) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(first), list.begin() + static_cast<std::ptrdiff_t>(end));
    };

    // 1. Rows that went, from the end, one range at a time.
    for (int last = static_cast<int>(rows.size()) - 1; last >= 0;) {
        if (wanted.contains(keys[static_cast<std::size_t>(last)])) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(keys[static_cast<std::size_t>(first - 1)])) --first;
        beginRemoveRows({}, first, last);
        erase(rows, static_cast<std::size_t>(first), static_cast<std::size_t>(last) + 1);
        erase(keys, static_cast<std::size_t>(first), static_cast<std::size_t>(last) + 1);
        endRemoveRows();
        last = first - 1;
    }

    // 2. The order of the rows that stay: each one's place among them.
    std::vector<std::size_t> rank(rows.size());
    {
        constexpr std::size_t absent = static_cast<std::size_t>(-1);
        std::vector<std::size_t> positionOf(next.size(), absent);  // index in next -> position
        for (std::size_t position = 0; position < keys.size(); ++position) positionOf[wanted.at(keys[position])] = position;
        std::size_t place = 0;
        for (const std::size_t position : positionOf) {
            if (position != absent) rank[position] = place++;
        }
    }
    // The rows of the longest chain of ranks already in increasing order stay where they
    // are; every other row moves once, to just after the row ranked before it (rank 0 to
    // the front), in the order of its rank.
    std::vector<bool> stays(rows.size(), false);
    std::size_t moves = 0;
    {
        // Patience sorting: `tails[k]` is the position ending the best chain of length k + 1.
        std::vector<std::size_t> tails;
        std::vector<std::size_t> previous(rank.size(), static_cast<std::size_t>(-1));
        for (std::size_t position = 0; position < rank.size(); ++position) {
            const auto at = std::ranges::lower_bound(tails, rank[position], {},
                                                     [&](std::size_t tail) { return rank[tail]; });
            if (at != tails.begin()) previous[position] = *(at - 1);
            if (at == tails.end()) tails.push_back(position);
            else *at = position;
        }
        if (!tails.empty()) {
            for (std::size_t position = tails.back(); position != static_cast<std::size_t>(-1); position = previous[position])
                stays[position] = true;
        }
        moves = rank.size() - tails.size();
    }
    if (moves > maximumMoves) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        std::vector<Row> sorted(rows.size());
        std::vector<std::string> sortedKeys(rows.size());
        for (std::size_t position = 0; position < rows.size(); ++position) {
            sorted[rank[position]] = std::move(rows[position]);
            sortedKeys[rank[position]] = std::move(keys[position]);
        }
        rows = std::move(sorted);
        keys = std::move(sortedKeys);
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from)
            to.append(this->index(static_cast<int>(rank[static_cast<std::size_t>(index.row())])));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else if (moves > 0) {
        std::vector<std::size_t> moving;  // ranks of the rows that move
        for (std::size_t position = 0; position < rank.size(); ++position) {
            if (!stays[position]) moving.push_back(rank[position]);
        }
        std::ranges::sort(moving);
        for (const std::size_t moved : moving) {
            const auto at = [&](std::size_t wantedRank) {
                return static_cast<std::size_t>(std::ranges::find(rank, wantedRank) - rank.begin());
            };
            const std::size_t from = at(moved);
            // The row goes just after its predecessor: `destination` counts before the move.
            const std::size_t destination = moved == 0 ? 0 : at(moved - 1) + 1;
            if (destination == from) continue;
            const std::size_t to = from < destination ? destination - 1 : destination;  // its position once moved
            beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(destination));
            const auto shift = [&](auto& list) {
                if (from < to) {
                    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(from),
                                list.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                                list.begin() + static_cast<std::ptrdiff_t>(to) + 1);
                } else {
                    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(to),
                                list.begin() + static_cast<std::ptrdiff_t>(from),
                                list.begin() + static_cast<std::ptrdiff_t>(from) + 1);
                }
            };
            shift(rows);
            shift(keys);
            shift(rank);
            endMoveRows();
        }
    }

    // 3. New rows, one range at a time, and records that changed.
    std::size_t position = 0;
    for (std::size_t index = 0; index < next.size();) {
        if (position < rows.size() && keys[position] == nextKeys[index]) {
            if (!(rows[position] == next[index])) {
                rows[position] = std::move(next[index]);
                const QModelIndex changed = this->index(static_cast<int>(position));
                emit dataChanged(changed, changed, changedRoles);
            }
            ++position;
            ++index;
            continue;
        }
        std::size_t end = index;
        while (end < next.size() && !(position < rows.size() && keys[position] == nextKeys[end])) ++end;
        beginInsertRows({}, static_cast<int>(position), static_cast<int>(position + (end - index) - 1));
        const auto at = static_cast<std::ptrdiff_t>(position);
        rows.insert(rows.begin() + at, std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(index)),
                    std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(end)));
        keys.insert(keys.begin() + at, nextKeys.begin() + static_cast<std::ptrdiff_t>(index),
                    nextKeys.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        position += end - index;
        index = end;
    }
    if (static_cast<int>(rows.size()) != before) emit countChanged();
}

}  // namespace vividra
