// The view tests' harness.
#include "Support/App/ViewHarness.hpp"

#include <QQmlComponent>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <functional>

#include "Support/App/EventLoop.hpp"

namespace vividra::test {

// Each batch of warnings the engine reports is appended to `qmlWarnings_` as text.
ViewHarness::ViewHarness(QSize size) : window_(std::make_unique<QQuickWindow>()) {
    window_->resize(size);
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) qmlWarnings_ << warning.toString();
    });
}

ViewHarness::~ViewHarness() {
    // The root is deleted first, while the window it is parented into still exists; the window
    // goes before the engine's cache is cleared and garbage is collected.
    if (root_) delete root_;
    // Delegates a view let go are deleted later: done now, the QML way, while the window
    // and the engine still stand (left to the application's end, an item with a layer
    // effect goes before its effect, which then reads a torn-down item).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window_.reset();
    engine_.clearComponentCache();
    engine_.collectGarbage();
}

AppModel& ViewHarness::model() {
    // Made at the first call, so changes to `fixture`, or a `useModel`, must come before it.
    if (!model_) model_ = fixture.makeModel();
    return *model_;
}

ViewContext& ViewHarness::context() {
    // The context is made once, from the model and the fake text scaling, and attached to the
    // engine; `load` and `loadText` call this before creating any component.
    if (!context_) {
        context_ = std::make_unique<ViewContext>(model(), &textScaling);
        context_->attach(engine_);
    }
    return *context_;
}

QQuickItem* ViewHarness::load(const QString& path) {
    context();
    QQmlComponent component(&engine_, ViewContext::url(path));
    return show(component.create(), component.errors());
}

QQuickItem* ViewHarness::loadText(const QByteArray& qml) {
    context();
    QQmlComponent component(&engine_);
    // The text is given a URL inside the module's Views folder, so relative references in it
    // resolve as they would for a file there.
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Skyloom/Views/Test.qml")));
    return show(component.create(), component.errors());
}

QQuickItem* ViewHarness::show(QObject* created, const QList<QQmlError>& errors) {
    // QML errors fail the test without stopping it; a created object that is not an item is
    // deleted and null returned.
    for (const QQmlError& error : errors) ADD_FAILURE() << error.toString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(created);
    if (item == nullptr) {
        delete created;
        ADD_FAILURE() << "the view is no item";
        return nullptr;
    }
    // A view loaded before is deleted, so the harness holds one root at a time.
    if (root_) delete root_;
    root_ = item;
    item->setParentItem(window_->contentItem());
    // A view with no size of its own fills the window.
    if (item->width() <= 0) item->setWidth(window_->width());
    if (item->height() <= 0) item->setHeight(window_->height());
    window_->show();
    // Waits until the window is exposed, then runs one more turn of the event loop before
    // returning.
    EXPECT_TRUE(runUntil([&] { return window_->isExposed(); }));
    runOneTurn();
    return item;
}

QQuickItem* ViewHarness::item(const QString& objectName) const {
    if (root_ == nullptr) return nullptr;
    // The root is checked by itself, as `findChild` searches only its descendants.
    if (root_->objectName() == objectName) return root_;
    return root_->findChild<QQuickItem*>(objectName);
}

std::vector<AccessibleNode> ViewHarness::accessibilityTree() const {
    QAccessible::setActive(true);
    std::vector<AccessibleNode> nodes;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        // An invalid node is left out together with everything under it; the walk is depth first,
        // each node before its children.
        if (node == nullptr || !node->isValid()) return;
        nodes.push_back({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description),
                         node->rect(), node->state(), depth, node->object()});
        for (int child = 0; child < node->childCount(); ++child) walk(node->child(child), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window_.get()), 0);
    return nodes;
}

std::optional<AccessibleNode> ViewHarness::accessible(const QString& name) const {
    // The whole tree is walked again on each call.
    for (const AccessibleNode& node : accessibilityTree()) {
        if (node.name == name) return node;
    }
    return std::nullopt;
}

void ViewHarness::click(QQuickItem* item, std::optional<QPoint> offset) {
    // A popup or list that has just opened lays itself out (and a popup moves to fit the
    // window) at the next polish: click where the item will be, not where it was created.
    QQuickTest::qWaitForPolish(window_.get());
    // The offset is in the item's own coordinates and is mapped to the scene after the polish
    // above.
    const QPointF local = offset ? QPointF(*offset) : QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(local).toPoint());
    runOneTurn();
}

void ViewHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window_.get(), key, modifiers);
    runOneTurn();
}

QImage ViewHarness::grab() {
    return window_->grabWindow();
}

std::vector<QQuickItem*> menuItems(QObject* menu) {
    std::vector<QQuickItem*> items;
    // Asks the menu for `count` entries through its `itemAt` method, keeping them in index order.
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        items.push_back(item);
    }
    return items;
}

QStringList menuTitles(QObject* menu) {
    QStringList titles;
    for (QQuickItem* item : menuItems(menu)) titles << item->property("text").toString();
    return titles;
}

QQuickItem* menuItem(QObject* menu, const QString& title) {
    // The first entry whose text matches exactly is returned.
    for (QQuickItem* item : menuItems(menu))
        if (item->property("text").toString() == title) return item;
    ADD_FAILURE() << "no menu item " << title.toStdString();
    return nullptr;
}

}  // namespace vividra::test
