#pragma once
// A list of record values (categories, playlists, displays, home rails) for the views,
// updated by diff keyed by each record's id. Its roles are the value's own properties
// (`categoryName`, `name`, ...) and `value`, the whole value.

#include <QMetaObject>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <string>
#include <vector>

#include "Skyloom/Views/Lists/KeyedListModel.hpp"

namespace vividra {

class ValueListModel : public KeyedListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    // Rows are values of the gadget type `Value`.
    template <typename Value>
    static ValueListModel* make(QObject* parent) {
        return new ValueListModel(Value::staticMetaObject, parent);
    }

    struct Row {
        std::string key;
        QVariant value;
        bool operator==(const Row& other) const { return key == other.key && value == other.value; }
    };
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    ValueListModel(const QMetaObject& meta, QObject* parent);

    const QMetaObject& meta_;
    std::vector<Row> rows_;
};

}  // namespace vividra
