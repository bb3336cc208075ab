#pragma once
// Values produced on any thread (download progress from the downloader's threads) and
// used on the main thread, coalesced: only the latest value waits, and at most one
// hand-over is queued on the event loop at a time, however fast the values come.
//
//     auto relay = std::make_shared<LatestValueRelay<DownloadProgress>>([](DownloadProgress p) { ... });
//     store.resolve(wallpaper, true, [relay](const DownloadProgress& p) { relay->post(p); }, stop);

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra::tasks {

template <typename T>
class LatestValueRelay : public std::enable_shared_from_this<LatestValueRelay<T>> {
public:
    // `deliver` runs on the main thread with the latest value each time a hand-over runs.
    explicit LatestValueRelay(std::function<void(T)> deliver) : deliver_(std::move(deliver)) {}

    // Any thread. Replaces the waiting value; queues a hand-over unless one is queued.
    // Never throws: a value that cannot be handed over is dropped.
    void post(T value) noexcept {
        try {
            {
                const std::lock_guard guard(mutex_);
                latest_ = std::move(value);
                if (queued_) return;
                queued_ = true;
            }
            postToMainThread([self = this->shared_from_this()] { self->handOver(); });
        } catch (...) {
            const std::lock_guard guard(mutex_);
            queued_ = false;
        }
    }

private:
    void handOver() {
        std::optional<T> value;
        {
            const std::lock_guard guard(mutex_);
            value.swap(latest_);
            queued_ = false;
        }
        if (value) deliver_(std::move(*value));
    }

    const std::function<void(T)> deliver_;
    std::mutex mutex_;
    std::optional<T> latest_;
    bool queued_ = false;
};

}  // namespace vividra::tasks
