// A window's QML content made while the window is shown and let go while it is hidden.
#include "Skyloom/Shell/WindowContent.hpp"

#include <malloc.h>

#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "Skyloom/MediaStore/PosterCache.hpp"

namespace vividra {

void windowContent::followVisibility(QQuickView& window, QUrl source, std::function<void()> released) {
    // Hidden, the window keeps neither its scene graph nor its graphics context.
    window.setPersistentSceneGraph(false);
    window.setPersistentGraphics(false);
    QQuickView* view = &window;
    // `visibleChanged` comes before the platform window is mapped or unmapped.
    QObject::connect(view, &QWindow::visibleChanged, view,
                     [view, source = std::move(source), released = std::move(released)](bool visible) {
                         if (visible) {
                             if (view->rootObject() == nullptr) view->setSource(source);
                             return;
                         }
                         QMetaObject::invokeMethod(
                             view,
                             [view, released] {
                                 if (view->isVisible() || view->rootObject() == nullptr) return;
                                 // An empty source deletes the root item and its component.
                                 view->setSource(QUrl());
                                 view->releaseResources();
                                 if (released) released();
                             },
                             Qt::QueuedConnection);
                     });
}

void windowContent::giveBack(QQmlEngine& engine) {
    // The deleted content's objects that went by `deleteLater` go first, so that the
    // components they held are unused when the cache is trimmed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine.trimComponentCache();
    engine.collectGarbage();
    PosterCache::shared().removeAll();
    QPixmapCache::clear();
    ::malloc_trim(0);
}

}  // namespace vividra
