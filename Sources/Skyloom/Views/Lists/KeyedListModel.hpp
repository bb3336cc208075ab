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
#include <bit>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vividra {

namespace keyedList {

// The first place of each key of a list whose keys are added one by one to `keys`: an
// open-addressed table of places, so that a list of ten thousand rows costs no allocation
// per key.
class KeyPlaces {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Room for `count` keys.
    KeyPlaces(const std::vector<std::string>& keys, std::size_t count)
        : keys_(keys), slots_(std::bit_ceil(std::max<std::size_t>(2 * count, 8)), 0), mask_(slots_.size() - 1) {}

    // The first place of `key`, or `none`.
    std::size_t find(std::string_view key) const {
        const std::size_t held = slots_[slotOf(key)];
        return held == 0 ? none : held - 1;
    }
    // Records `place` for `keys[place]`, unless that key has a place already: whether it
    // was new.
    bool add(std::size_t place) {
        std::size_t& slot = slots_[slotOf(keys_[place])];
        if (slot != 0) return false;
        slot = place + 1;
        return true;
    }

private:
    // The slot that holds `key`, else the empty slot where it goes.
    std::size_t slotOf(std::string_view key) const {
        std::size_t slot = std::hash<std::string_view>()(key) & mask_;
        while (slots_[slot] != 0 && keys_[slots_[slot] - 1] != key) slot = (slot + 1) & mask_;
        return slot;
    }

    const std::vector<std::string>& keys_;
    std::vector<std::size_t> slots_;  // place + 1; 0 is empty
    std::size_t mask_;
};

}  // namespace keyedList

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
    // rows of equal key whose records differ announce `changedRoles`. Before the first
    // announcement `relocate(row, match)` is called for every present row with the row of
    // `next` of its key, or null for a row that goes.
    template <typename Row, typename Key, typename Relocate>
    void update(std::vector<Row>& rows, std::vector<Row> next, Key key, const QList<int>& changedRoles,
                Relocate relocate);
    template <typename Row, typename Key>
    void update(std::vector<Row>& rows, std::vector<Row> next, Key key, const QList<int>& changedRoles) {
        update(rows, std::move(next), key, changedRoles, [](Row&, const Row*) {});
    }
};

template <typename Row, typename Key, typename Relocate>
void KeyedListModel::update(std::vector<Row>& rows, std::vector<Row> next, Key key, const QList<int>& changedRoles,
                            Relocate relocate) {
    constexpr std::size_t none = keyedList::KeyPlaces::none;
    const int before = static_cast<int>(rows.size());
    // Keys are computed once per row; `wanted` gives each key's index in `next`, whose
    // repeated keys are dropped in place.
    std::vector<std::string> nextKeys;
    nextKeys.reserve(next.size());
    keyedList::KeyPlaces wanted(nextKeys, next.size());
    {
        std::size_t kept = 0;
        for (std::size_t index = 0; index < next.size(); ++index) {
            nextKeys.push_back(key(next[index]));
            if (!wanted.add(kept)) {
                nextKeys.pop_back();
                continue;
            }
            if (kept != index) next[kept] = std::move(next[index]);
            ++kept;
        }
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(kept), next.end());
    }
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) keys.push_back(key(row));
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const std::size_t match = wanted.find(keys[position]);
        relocate(rows[position], match == none ? nullptr : &next[match]);
    }
    const auto erase = [](auto& list, std::size_t first, std::size_t end) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(first), list.begin() + static_cast<std::ptrdiff_t>(end));
    };

    // 1. Rows that went, from the end, one range at a time.
    for (int last = static_cast<int>(rows.size()) - 1; last >= 0;) {
        if (wanted.find(keys[static_cast<std::size_t>(last)]) != none) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && wanted.find(keys[static_cast<std::size_t>(first - 1)]) == none) --first;
        beginRemoveRows({}, first, last);
        erase(rows, static_cast<std::size_t>(first), static_cast<std::size_t>(last) + 1);
        erase(keys, static_cast<std::size_t>(first), static_cast<std::size_t>(last) + 1);
        endRemoveRows();
        last = first - 1;
    }

    // 2. The order of the rows that stay: each one's place among them.
    std::vector<std::size_t> rank(rows.size());
    {
        std::vector<std::size_t> positionOf(next.size(), none);  // index in next -> position
        for (std::size_t position = 0; position < keys.size(); ++position) positionOf[wanted.find(keys[position])] = position;
        std::size_t place = 0;
        for (const std::size_t position : positionOf) {
            if (position != none) rank[position] = place++;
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
