#include "Skyloom/Benchmark/BenchmarkFrameHost.hpp"

#include <QtMultimedia/QMediaPlayer>
#include <QTimer>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

#include <coroutine>
#include <memory>

#include "Platform/Time/ContinuousClock.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra::Benchmark {

namespace {

// The outcome of one playback, settled once from the player's signals or the deadline,
// and awaited by the measuring task, which it resumes at a later turn of the event loop
// (never inside a signal of the player it is about to delete).
struct FirstFrame {
    platform::ContinuousClock::time_point start{};
    std::optional<double> seconds;
    bool settled = false;
    std::coroutine_handle<> waiting;

    void settle(std::optional<double> value) {
        if (settled) return;
        settled = true;
        seconds = value;
        if (waiting) {
            tasks::postToMainThread([handle = std::exchange(waiting, {})] { handle.resume(); });
        }
    }

    struct Awaiter {
        std::shared_ptr<FirstFrame> state;
        bool await_ready() const { return state->settled; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting = handle; }
        std::optional<double> await_resume() const { return state->seconds; }
    };
};

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

QCoro::Task<std::optional<double>> FrameHost::timeToFirstFrame(QUrl source) {
    const auto state = std::make_shared<FirstFrame>();
    const std::unique_ptr<QMediaPlayer, LaterDeleter> player(new QMediaPlayer());
    const std::unique_ptr<QVideoSink, LaterDeleter> sink(new QVideoSink());
    player->setVideoSink(sink.get());
    player->setLoops(QMediaPlayer::Infinite);
    player->setSource(source);

    // A frame may be handed over on a streaming thread: its time is taken there, and the
    // rest is decided on the main thread.
    QObject::connect(
        sink.get(), &QVideoSink::videoFrameChanged, sink.get(),
        [state](const QVideoFrame& frame) {
            if (!frame.isValid() || frame.size().isEmpty()) return;
            const auto seen = platform::ContinuousClock::now();
            tasks::postToMainThread([state, seen] {
                state->settle(std::chrono::duration<double>(seen - state->start).count());
            });
        },
        Qt::DirectConnection);
    QObject::connect(player.get(), &QMediaPlayer::errorOccurred, player.get(),
                     [state](QMediaPlayer::Error, const QString&) { state->settle(std::nullopt); });
    QTimer::singleShot(limit_, player.get(), [state] { state->settle(std::nullopt); });

    state->start = platform::ContinuousClock::now();
    player->play();
    const std::optional<double> seconds = co_await FirstFrame::Awaiter{state};
    player->stop();
    player->setVideoSink(nullptr);
    co_return seconds;
}

}  // namespace vividra::Benchmark
