// The keyed diff of the views' list models over random lists (repeated keys, reorders
// short and long, records changed in place): a copy of the list kept only from the
// announcements ends equal to the model, Qt's model tester finds every announcement
// consistent, only rows whose record changed announce it, and every row present before
// the update is told its match before the first announcement.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Skyloom/Views/Lists/KeyedListModel.hpp"

using namespace vividra;

namespace {

class VersionedList : public KeyedListModel {
public:
    struct Row {
        std::string key;
        int version = 0;
        // Which row of the next list it was matched with, set by the update.
        int matched = -2;
        bool operator==(const Row& other) const { return version == other.version; }
    };

    // Announcements seen before the update's first one is in `early` (false: the relocation
    // came late).
    void set(std::vector<Row> next, bool& early) {
        for (std::size_t index = 0; index < next.size(); ++index) next[index].matched = static_cast<int>(index);
        announced_ = false;
        early = true;
        update(rows_, std::move(next), [](const Row& row) { return row.key; }, {Qt::DisplayRole},
               [&](Row& row, const Row* match) {
                   if (announced_) early = false;
                   row.matched = match ? match->matched : -1;
               });
    }
    void announced() { announced_ = true; }
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) return {};
        return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())].key);
    }

private:
    std::vector<Row> rows_;
    bool announced_ = false;
};

// The list as a view knows it from the announcements alone.
class Follower {
public:
    explicit Follower(VersionedList& model) : model_(model) {
        const auto key = [this](int row) {
            return model_.data(model_.index(row), Qt::DisplayRole).toString().toStdString();
        };
        const auto seen = [this] { model_.announced(); };
        for (const auto signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
            QObject::connect(&model, signal, seen);
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, seen);
        QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, seen);
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this, key, seen](const QModelIndex& from, const QModelIndex& to) {
            seen();
            for (int row = from.row(); row <= to.row(); ++row) changed.push_back(key(row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this, key](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row) keys.insert(keys.begin() + row, key(row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            keys.erase(keys.begin() + first, keys.begin() + last + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                             std::vector<std::string> moving(keys.begin() + first, keys.begin() + last + 1);
                             keys.erase(keys.begin() + first, keys.begin() + last + 1);
                             const int at = destination > last ? destination - (last - first + 1) : destination;
                             keys.insert(keys.begin() + at, moving.begin(), moving.end());
                         });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this, key] {
            keys.clear();
            for (int row = 0; row < model_.rowCount(); ++row) keys.push_back(key(row));
        });
    }

    std::vector<std::string> keys;
    std::vector<std::string> changed;

private:
    VersionedList& model_;
};

}  // namespace

TEST(KeyedListModelTest, RandomUpdatesAreAnnouncedSoThatAViewFollowsThemExactly) {
    std::mt19937 random(20'241'215);
    VersionedList model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Follower view(model);
    std::vector<VersionedList::Row> previous;
    for (int round = 0; round < 200; ++round) {
        // From a pool of 400 keys: anything from nothing to 700 rows, some repeated, some
        // rounds a shuffle of the last list (over 256 moves: one layout change).
        std::vector<VersionedList::Row> next;
        const int kind = static_cast<int>(random() % 4);
        if (kind == 0 && !previous.empty()) {
            next = previous;
            std::shuffle(next.begin(), next.end(), random);
        } else if (kind == 1 && !previous.empty()) {
            next = previous;
            std::swap(next[random() % next.size()], next[random() % next.size()]);
        } else {
            const std::size_t count = random() % (kind == 2 ? 700 : 40);
            for (std::size_t row = 0; row < count; ++row)
                next.push_back({"k" + std::to_string(random() % 400), static_cast<int>(random() % 3)});
        }
        for (auto& row : next)
            if (random() % 10 == 0) row.version = static_cast<int>(random() % 3);

        // What the model must hold: each key once, at its first place.
        std::vector<VersionedList::Row> expected;
        std::set<std::string> seen;
        for (const auto& row : next)
            if (seen.insert(row.key).second) expected.push_back(row);
        std::vector<std::string> recordChanged;
        for (const auto& row : expected) {
            const auto before = std::ranges::find(previous, row.key, &VersionedList::Row::key);
            if (before != previous.end() && before->version != row.version) recordChanged.push_back(row.key);
        }
        const std::vector<VersionedList::Row> present = model.rows();

        view.changed.clear();
        bool early = false;
        model.set(next, early);
        EXPECT_TRUE(early) << "round " << round << ": every present row is told its match first";
        ASSERT_EQ(model.rows().size(), expected.size()) << "round " << round;
        std::vector<std::string> keys;
        for (std::size_t row = 0; row < expected.size(); ++row) {
            EXPECT_EQ(model.rows()[row].key, expected[row].key) << "round " << round << " row " << row;
            EXPECT_EQ(model.rows()[row].version, expected[row].version) << "round " << round << " row " << row;
            keys.push_back(expected[row].key);
        }
        EXPECT_EQ(view.keys, keys) << "round " << round;
        std::ranges::sort(recordChanged);
        std::ranges::sort(view.changed);
        EXPECT_EQ(view.changed, recordChanged) << "round " << round << ": only the changed records";
        // A row that stayed with its record was matched with its row in the next list.
        for (const auto& row : model.rows()) {
            if (std::ranges::find(present, row.key, &VersionedList::Row::key) == present.end()) continue;
            EXPECT_GE(row.matched, 0) << "round " << round;
            if (row.matched >= 0) EXPECT_EQ(next[static_cast<std::size_t>(row.matched)].key, row.key);
        }
        previous = expected;
    }
}
