#pragma once
// The settings window's content in a window (the application's settings window, or a
// view harness of its size): its items by name (rows made by a repeater included),
// scrolled into view before a click as a user would, and the window's accessible names
// in the order of the walk; downloads of any size that take no room.

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Skyloom/Views/ExploreFixture.hpp"
#include "Support/SparseFile.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

namespace vividra::test {

class SettingsContent {
public:
    SettingsContent(QQuickWindow& window, QQuickItem* root) : window_(window), root_(root) { settle(); }
    // Loads the content into the harness.
    explicit SettingsContent(ViewHarness& harness)
        : SettingsContent(harness.window(), harness.load("Settings/SettingsView.qml")) {}

    QQuickItem* root() const { return root_; }
    // The item of that name on the page or in a dialog over it.
    QQuickItem* named(const QString& objectName) const {
        if (QQuickItem* found = findNamed(root_, objectName)) return found;
        return findNamed(window_.contentItem(), objectName);
    }

    // Lets bindings and layouts settle: the window draws two frames.
    void settle() const {
        for (int frame = 0; frame < 2; ++frame) {
            QSignalSpy swapped(&window_, &QQuickWindow::frameSwapped);
            window_.update();
            EXPECT_TRUE(runUntil([&] { return swapped.count() > 0; }));
        }
    }

    // Scrolls the content so that the item stands in view (unless it is not on the
    // scrolling page, as a dialog's button); returns it (null when there is none).
    QQuickItem* reveal(const QString& objectName) {
        QQuickItem* item = named(objectName);
        if (item == nullptr) return nullptr;
        QQuickItem* scroller = named("settingsScroller");
        QQuickItem* content = scroller->property("contentItem").value<QQuickItem*>();
        if (content->isAncestorOf(item)) {
            const double top = item->mapToItem(content, QPointF(0, 0)).y();
            const double bottom = std::max(scroller->property("contentHeight").toDouble() - scroller->height(), 0.0);
            scroller->setProperty("contentY", std::clamp(top - 100, 0.0, bottom));
            settle();
        }
        return item;
    }

    // Reveals the item, then clicks its centre.
    void click(const QString& objectName) {
        QQuickItem* item = reveal(objectName);
        ASSERT_NE(item, nullptr) << objectName.toStdString();
        QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        runOneTurn();
        settle();
    }

    // The window's accessible names in the walk's order, empty ones left out.
    QStringList accessibleNames() const {
        QAccessible::setActive(true);
        QStringList names;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (node == nullptr || !node->isValid()) return;
            if (const QString name = node->text(QAccessible::Name); !name.isEmpty()) names << name;
            for (int child = 0; child < node->childCount(); ++child) walk(node->child(child));
        };
        walk(QAccessible::queryAccessibleInterface(&window_));
        return names;
    }

private:
    QQuickWindow& window_;
    QQuickItem* root_;
};

// Whether `names` holds `expected` in this order (other names may stand between them).
inline bool inOrder(const QStringList& names, const QStringList& expected) {
    qsizetype from = 0;
    for (const QString& name : expected) {
        from = names.indexOf(name, from);
        if (from < 0) return false;
        ++from;
    }
    return true;
}

}  // namespace vividra::test
