#pragma once
// A window's QML content made while the window is shown and let go while it is hidden, and
// what the process gives back to the system once a window's content went.

#include <QUrl>

#include <functional>

class QQmlEngine;
class QQuickView;

namespace vividra::windowContent {

// Loads `source` into `window` whenever it is about to show without content (before it is
// mapped, so the content is there, sized and focused, at its first frame), and drops the
// content, its scene graph and its graphics context once the window has gone hidden: at
// the next turn of the event loop, so nothing being run by the content goes under it, and
// only while the window is still hidden then. `released` runs after each drop.
void followVisibility(QQuickView& window, QUrl source, std::function<void()> released);

// Gives back what no window's content needs any more: unused compiled QML components, the
// decoded posters, the pixmap cache, the free memory at the top of the allocator's heaps, and
// the resident pages of the OpenGL driver's code.
void giveBack(QQmlEngine& engine);

}  // namespace vividra::windowContent
