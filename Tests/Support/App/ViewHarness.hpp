#pragma once
// The view tests' harness: the real QML module against a real model on a temporary data
// folder (ModelFixture: a small catalogue, a clip made by ffmpeg, a fake desktop, preset
// dialogs), shown in a window, with items found by objectName or accessible name, QTest
// input and the accessibility tree walked in process.

#include <QAccessible>
#include <QImage>
#include <QPoint>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/Platform/TextScaling.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra::test {

// One node of the accessibility tree.
struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QRect rect;
    QAccessible::State state;
    int depth = 0;
    QObject* object = nullptr;
};

class ViewHarness {
public:
    // The window's size in logical pixels.
    explicit ViewHarness(QSize size = {960, 680});
    ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    // Makes the model (once; the fixture can be changed before) and the view context.
    AppModel& model();
    // Shows `model` in place of one made from the fixture; before the first `model()`.
    void useModel(std::unique_ptr<AppModel> model) { model_ = std::move(model); }
    ViewContext& context();

    // Loads a view of the module (`"Design/Symbol.qml"`) or QML text into the window and
    // waits until the window shows it. Fails the test (and returns null) on QML errors.
    QQuickItem* load(const QString& path);
    QQuickItem* loadText(const QByteArray& qml);
    QQuickItem* root() const { return root_; }
    QQuickWindow& window() const { return *window_; }
    QQmlEngine& engine() { return engine_; }

    // The item under the root with the objectName (delegates of views are not children:
    // use `ListView::itemAtIndex`), or null.
    QQuickItem* item(const QString& objectName) const;
    // The nodes of the window's accessibility tree, in depth-first order; activates the
    // accessibility layer first (delegates made later miss an earlier activation).
    std::vector<AccessibleNode> accessibilityTree() const;
    // The first node with the accessible name, if any.
    std::optional<AccessibleNode> accessible(const QString& name) const;

    // QTest input at an item's centre (or at `offset` inside it).
    void click(QQuickItem* item, std::optional<QPoint> offset = {});
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The window's pixels.
    QImage grab();
    // The QML warnings the engine reported so far ("file:line:column: message"); they still
    // reach standard error.
    QStringList qmlWarnings() const { return qmlWarnings_; }

    ModelFixture fixture;
    platform::FakeTextScaling textScaling;

private:
    QQuickItem* show(QObject* created, const QList<QQmlError>& errors);

    std::unique_ptr<AppModel> model_;
    std::unique_ptr<ViewContext> context_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* root_ = nullptr;
    QStringList qmlWarnings_;
};

// The entries of a Controls `Menu` (its items in order), their texts, and the entry with
// a text (a failure and null when there is none).
std::vector<QQuickItem*> menuItems(QObject* menu);
QStringList menuTitles(QObject* menu);
QQuickItem* menuItem(QObject* menu, const QString& title);

}  // namespace vividra::test
