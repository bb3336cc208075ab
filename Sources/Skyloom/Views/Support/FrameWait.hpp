#pragma once
// Work that a view holds back until the window has taken in its next frame, so that it
// never delays that frame: `co_await frameWait::NextFrame{item}` in a view's task resumes
// on the main thread once the window showing `item` has synchronised its next frame (the
// frame that shows what changed before the wait), while the frame renders. An item on no
// window on screen does not wait; a window that shows no frame within `limit` lets it go.

#include <QPointer>
#include <QQuickItem>

#include <chrono>
#include <coroutine>
#include <functional>

namespace vividra::frameWait {

constexpr std::chrono::milliseconds limit{100};

// Whether `item` is on a window on screen, whose next frame is worth waiting for.
bool shown(const QQuickItem* item);

// Runs `work` on the main thread after the next frame of the window showing `item` was
// synchronised, or after `limit` (at once, at the next turn of the event loop, when the
// item is not shown). Runs it exactly once.
void afterNextFrame(QQuickItem* item, std::function<void()> work);

struct NextFrame {
    QPointer<QQuickItem> item;

    bool await_ready() const { return !shown(item); }
    void await_suspend(std::coroutine_handle<> waiting) {
        afterNextFrame(item, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace vividra::frameWait
