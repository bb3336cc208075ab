// The render's window and the root views it hosts.
#include "Skyloom/ViewRendering/RenderWindow.hpp"

#include <QGuiApplication>
#include <QQmlComponent>

#include <chrono>
#include <cstdio>

#include "Skyloom/Concurrency/SignalWait.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"

namespace vividra {

namespace {

constexpr QPoint offScreen{-5000, -5000};
constexpr QSize firstSize{1594, 1044};
constexpr std::chrono::seconds frameLimit{10};

}  // namespace

// The context is built from the render's own appearance and text scaling, which are declared
// before it. It is attached in the body because `engine_` is declared after `context_` and only
// exists from here on.
RenderWindow::RenderWindow(AppModel& model) : context_(model, &textScaling_, &appearance_) {
    context_.attach(engine_);
    window_.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                     Qt::WindowDoesNotAcceptFocus);
    window_.setTitle(QStringLiteral("Vividra Render"));
    window_.setGeometry(QRect(offScreen, firstSize));
    // The window colour follows the look. `host` overrides the appearance for each variant, and
    // the connection repaints the background to match.
    window_.setColor(context_.design().background());
    QObject::connect(&context_.design(), &Design::lookChanged, &window_,
                     [this] { window_.setColor(context_.design().background()); });
    // Mapped (a grab needs a visible window) but never raised, activated or focused.
    window_.setVisible(true);
    // Behind the other windows of its level; Qt's headless platforms have no stacking.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) window_.lower();
}

// The root item is deleted in the destructor body, while the window and engine still exist; the
// members are destroyed after it.
RenderWindow::~RenderWindow() { dropRoot(); }

void RenderWindow::setContentSize(QSize size) {
    // Only the size changes; the origin stays off-screen. The root already shown is not resized:
    // `host` reads the window size once, so this must come before `host` to reach the next root.
    window_.setGeometry(QRect(offScreen, size));
}

QQuickItem* RenderWindow::host(const QString& path, const RenderEvidence::Variant& variant) {
    // Only one root at a time. The overrides are set before `create` so the new view's bindings
    // read the variant's look and text size from the start.
    dropRoot();
    appearance_.setOverride(variant.appearance);
    context_.textSize().setOverride(variant.text);
    QQmlComponent component(&engine_, ViewContext::url(path));
    QObject* created = component.create();
    auto* item = qobject_cast<QQuickItem*>(created);
    if (item == nullptr) {
        // `create` may return an object that is not an item; nothing else owns it, so it is
        // deleted here.
        delete created;
        std::fprintf(stderr, "%s could not be made: %s\n", qPrintable(path), qPrintable(component.errorString()));
        return nullptr;
    }
    item->setParentItem(window_.contentItem());
    item->setPosition(QPointF(0, 0));
    // The size is copied once from the window, not bound to it.
    item->setSize(window_.size());
    root_ = item;
    return item;
}

QCoro::Task<void> RenderWindow::display() {
    // A grab needs an exposed window. An unexposed one returns at once, without waiting for a
    // frame.
    if (!window_.isExposed()) co_return;
    window_.update();
    co_await signalWait::orLimit(&window_, &QQuickWindow::frameSwapped, frameLimit);
}

void RenderWindow::close() {
    dropRoot();
    window_.setVisible(false);
}

void RenderWindow::dropRoot() {
    // The `QPointer` also reads null once the item was deleted elsewhere. Unparenting before the
    // delete detaches the item from the content item first.
    if (!root_) return;
    root_->setParentItem(nullptr);
    delete root_.data();
    root_.clear();
}

}  // namespace vividra
