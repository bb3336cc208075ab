// The accessibility factory that wraps Qt Quick's item interfaces with the disabled state.
#include "Skyloom/Views/Support/AccessibleEnabledState.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>

#include <mutex>

namespace vividra::accessibleEnabledState {
namespace {

// Set while the factory asks Qt for its own interface of an item, so that it is not asked
// again for the same item.
thread_local bool askingQt = false;

// Qt's interface of an item with the item's enabled state added. Everything else is
// Qt's: the roles, texts, geometry, children, actions and text and value interfaces.
//
// Qt's interface stays in the accessibility cache under an id of its own (the cache maps
// the item to this one, which was stored after it); this one deletes it when it goes, unless
// the cache did first (it deletes every interface when it goes).
class EnabledStateItem final : public QAccessibleInterface {
public:
    EnabledStateItem(QQuickItem* item, QAccessibleInterface* qt)
        : item_(item), qt_(qt), qtId_(QAccessible::uniqueId(qt)) {
        changes_ = QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            changed.focusable = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }
    ~EnabledStateItem() override {
        QObject::disconnect(changes_);
        // When the whole cache goes (at exit), Qt's interface may have gone first.
        if (QAccessible::accessibleInterface(qtId_) == qt_) QAccessible::deleteAccessibleInterface(qtId_);
    }
    EnabledStateItem(const EnabledStateItem&) = delete;
    EnabledStateItem& operator=(const EnabledStateItem&) = delete;

    bool isValid() const override { return !item_.isNull() && qt_->isValid(); }
    // Read by the cache while it deletes this interface, when Qt's may be gone already.
    QObject* object() const override { return item_.data(); }
    QWindow* window() const override { return qt_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return qt_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return qt_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qt_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qt_->parent(); }
    QAccessibleInterface* child(int index) const override { return qt_->child(index); }
    int childCount() const override { return qt_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return qt_->indexOfChild(child); }
    QString text(QAccessible::Text type) const override { return qt_->text(type); }
    void setText(QAccessible::Text type, const QString& text) override { qt_->setText(type, text); }
    QRect rect() const override { return qt_->rect(); }
    QAccessible::Role role() const override { return qt_->role(); }
    QColor foregroundColor() const override { return qt_->foregroundColor(); }
    QColor backgroundColor() const override { return qt_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return qt_->interface_cast(type); }
    void virtual_hook(int id, void* data) override { qt_->virtual_hook(id, data); }

    QAccessible::State state() const override {
        QAccessible::State state = qt_->state();
        if (!item_.isNull() && !item_->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

private:
    QPointer<QQuickItem> item_;
    QAccessibleInterface* qt_;
    QAccessible::Id qtId_;
    QMetaObject::Connection changes_;
};

// Asked with the item's own class first, then its base classes': Qt Quick's factory answers
// only for the base `QQuickItem`, so an item of a derived type reaches this one first (a
// plain `Item` reaches Qt's first, which was installed before).
QAccessibleInterface* factory(const QString& className, QObject* object) {
    Q_UNUSED(className);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (askingQt || item == nullptr) return nullptr;
    askingQt = true;
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(object);
    askingQt = false;
    // An item that is no element of the tree has none.
    if (qt == nullptr) return nullptr;
    return new EnabledStateItem(item, qt);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&factory); });
}

}  // namespace vividra::accessibleEnabledState
