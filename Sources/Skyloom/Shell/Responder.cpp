// The standard items' targets on the key window and its focused item.
#include "Skyloom/Shell/Responder.hpp"

#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace vividra::responder {

namespace {

using menus::Action;

// A property of the focused item; an invalid value when it has none.
QVariant property(const QQuickItem* item, const char* name) {
    // A null focus item reads as an invalid QVariant, which converts to false or to an empty
    // string, so every check below fails without it.
    return item != nullptr ? item->property(name) : QVariant();
}

// The signature must match exactly, as in "undo()". An item whose method takes arguments does not
// match.
bool hasMethod(const QQuickItem* item, const char* signature) {
    return item != nullptr && item->metaObject()->indexOfMethod(signature) >= 0;
}

// A password field shows no text that could be copied (TextInput.Normal is 0).
bool showsItsText(const QQuickItem* item) {
    const QVariant echo = property(item, "echoMode");
    // An item without `echoMode` counts as showing its text. One with it counts only when the mode
    // is 0.
    return !echo.isValid() || echo.toInt() == 0;
}

bool hasSelection(const QQuickItem* item) {
    return !property(item, "selectedText").toString().isEmpty() && showsItsText(item);
}

// Only the five text actions map to a method. The window actions return null so that `perform`
// handles them itself.
const char* methodOf(Action action) {
    switch (action) {
        case Action::undo:
            return "undo";
        case Action::cut:
            return "cut";
        case Action::copy:
            return "copy";
        case Action::paste:
            return "paste";
        case Action::selectAll:
            return "selectAll";
        default:
            return nullptr;
    }
}

bool minimisable(const QWindow& window) {
    const Qt::WindowFlags flags = window.flags();
    // A window that does not customise its frame is minimisable. One that does must ask for the
    // minimise button.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMinimizeButtonHint);
}

}  // namespace

Chain current() {
    QWindow* window = QGuiApplication::focusWindow();
    auto* quick = qobject_cast<QQuickWindow*>(window);
    // A focus window that is not a Qt Quick window gives a chain with that window and no focus
    // item.
    return Chain{window, quick != nullptr ? quick->activeFocusItem() : nullptr};
}

bool canPerform(Action action, const Chain& chain) {
    const QQuickItem* item = chain.focus.data();
    // The text actions need both the state property and the matching invokable method. For
    // example, Cut needs selected text, a writable item and `cut()`.
    switch (action) {
        case Action::undo:
            return property(item, "canUndo").toBool() && hasMethod(item, "undo()");
        case Action::cut:
            return hasSelection(item) && !property(item, "readOnly").toBool() && hasMethod(item, "cut()");
        case Action::copy:
            return hasSelection(item) && hasMethod(item, "copy()");
        case Action::paste:
            return property(item, "canPaste").toBool() && hasMethod(item, "paste()");
        case Action::selectAll:
            return !property(item, "text").toString().isEmpty() && hasMethod(item, "selectAll()");
        case Action::performClose:
            return chain.window != nullptr && chain.window->isVisible();
        case Action::performMiniaturize:
            // Minimize is refused for a hidden window, a frame without the button, or a window
            // that is already minimised.
            return chain.window != nullptr && chain.window->isVisible() && minimisable(*chain.window) &&
                   chain.window->visibility() != QWindow::Minimized;
        default:
            return false;
    }
}

bool perform(Action action, const Chain& chain) {
    // Every branch below relies on `canPerform` having passed. In particular, the window actions
    // dereference `chain.window` without checking it.
    if (!canPerform(action, chain)) return false;
    if (const char* method = methodOf(action)) return QMetaObject::invokeMethod(chain.focus.data(), method);
    if (action == Action::performClose) return chain.window->close();
    // Reached only for `performMiniaturize`, the one remaining action that `canPerform` accepts.
    chain.window->showMinimized();
    return true;
}

}  // namespace vividra::responder
