#pragma once
// The responder chain of the menus' standard items on Qt Quick windows: Undo, Cut, Copy,
// Paste and Select All act on the key window's focused text item, Close Window and
// Minimize on the key window itself; each can be performed only when its target can.

#include <QPointer>
#include <QWindow>

#include "Skyloom/Shell/Menus.hpp"

class QQuickItem;

namespace vividra::responder {

// The window that takes the keys and the item in it that has the active focus.
struct Chain {
    QPointer<QWindow> window;
    QPointer<QQuickItem> focus;
};

// The application's key window and its focused item now.
Chain current();

// Whether the chain can perform `action` (one of the responder-chain actions): a text item
// that can undo or paste; a selection to cut or copy (not in a password field; cutting
// needs a writable text); a text to select; a window to close; a window that can be
// minimised (its frame offers it) and is not minimised yet.
bool canPerform(menus::Action action, const Chain& chain);

// Performs `action` on the chain when it can; false when it cannot.
bool perform(menus::Action action, const Chain& chain);

}  // namespace vividra::responder
