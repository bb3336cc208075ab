// A list of record values with the values' properties as roles.
#include "Skyloom/Views/Lists/ValueListModel.hpp"

#include <QMetaProperty>

namespace vividra {
namespace {

// The whole value takes the first role above Qt::UserRole, and each property of the gadget gets
// one role from firstPropertyRole on, in declaration order.
constexpr int valueRole = Qt::UserRole + 1;
constexpr int firstPropertyRole = Qt::UserRole + 2;

}  // namespace

ValueListModel::ValueListModel(const QMetaObject& meta, QObject* parent) : KeyedListModel(parent), meta_(meta) {}

void ValueListModel::setRows(std::vector<Row> rows) {
    // These are the roles to announce for a row whose value changed: `value` plus one role per
    // property.
    QList<int> roles{valueRole};
    // Only properties the type declares itself count, because propertyOffset skips inherited ones;
    // with offset 2 and count 5, properties 2, 3 and 4 get roles UserRole+2 to UserRole+4.
    for (int property = meta_.propertyOffset(); property < meta_.propertyCount(); ++property)
        roles.append(firstPropertyRole + property - meta_.propertyOffset());
    // Old and new rows are matched by their key string.
    update(rows_, std::move(rows), [](const Row& row) { return row.key; }, roles);
}

int ValueListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ValueListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QVariant& value = rows_[static_cast<std::size_t>(index.row())].value;
    if (role == valueRole) return value;
    // This reverses the mapping in setRows: with offset 2, role UserRole+3 gives property 2 + 3 -
    // 2 = 3.
    const int property = meta_.propertyOffset() + role - firstPropertyRole;
    // Roles below firstPropertyRole, such as Qt::DisplayRole, land below the offset and give an
    // empty variant, as do roles past the last property.
    if (property < meta_.propertyOffset() || property >= meta_.propertyCount()) return {};
    // The property is read straight from the variant's stored data, so the value must hold the
    // gadget type that meta_ describes, as make<Value> sets up.
    return meta_.property(property).readOnGadget(value.constData());
}

QHash<int, QByteArray> ValueListModel::roleNames() const {
    QHash<int, QByteArray> names{{valueRole, "value"}};
    for (int property = meta_.propertyOffset(); property < meta_.propertyCount(); ++property)
        names.insert(firstPropertyRole + property - meta_.propertyOffset(), meta_.property(property).name());
    return names;
}

}  // namespace vividra
