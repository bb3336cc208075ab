// Waiting for a window's next frame.
#include "Skyloom/Views/Support/FrameWait.hpp"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace vividra {

bool frameWait::shown(const QQuickItem* item) {
    const QQuickWindow* window = item ? item->window() : nullptr;
    return window != nullptr && window->isExposed();
}

void frameWait::afterNextFrame(QQuickItem* item, std::function<void()> work) {
    // Whichever comes first runs the work: the frame's synchronisation or the limit. Both
    // are held by the application, so the work runs even if the window goes.
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto run = [pending] {
        if (!*pending) return;
        const std::function<void()> work = std::exchange(*pending, nullptr);
        work();
    };
    if (!shown(item)) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
        return;
    }
    // The window announces the synchronisation on its render thread while the main thread
    // waits for it: queued, the work runs on the main thread once that is free again.
    QObject::connect(item->window(), &QQuickWindow::afterSynchronizing, QCoreApplication::instance(), run,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(limit, QCoreApplication::instance(), run);
}

}  // namespace vividra
