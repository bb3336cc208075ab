// A timebase on an injected clock.
#include "WallpaperExtensionKit/Media/Timebase.hpp"

#include <cmath>
#include <vector>

namespace vividra::media {

// The anchor starts at the clock's current reading, so time() stays zero until a rate is set.
Timebase::Timebase(const platform::Clock& clock) : clock_(clock), anchorSource_(clock.monotonic()) {}

// Caller holds mutex_. This extrapolates from the anchor: anchor 5 s at rate 2, 1.5 source seconds
// later, gives 8 s. A non-positive elapsed (source read before a concurrent re-anchor) or a
// non-numeric anchor returns the anchor unchanged.
MediaTime Timebase::timeLocked(double source) const {
    const double elapsed = source - anchorSource_;
    if (rate_ == 0.0 || elapsed <= 0.0 || !anchorTime_.isNumeric()) return anchorTime_;
    return anchorTime_ + MediaTime::seconds(elapsed * rate_);
}

MediaTime Timebase::time() const {
    const double source = clock_.monotonic();
    std::lock_guard lock(mutex_);
    return timeLocked(source);
}

double Timebase::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void Timebase::setTime(MediaTime time) {
    {
        const double source = clock_.monotonic();
        std::lock_guard lock(mutex_);
        anchorTime_ = time;
        anchorSource_ = source;
    }
    // Observers run after mutex_ is released, so they may call time() or rate() without
    // deadlocking.
    notify();
}

void Timebase::setRate(double rate) {
    {
        const double source = clock_.monotonic();
        std::lock_guard lock(mutex_);
        // The timebase re-anchors at the current time first, so time stays continuous: the old
        // rate covers up to now and the new one only after.
        anchorTime_ = timeLocked(source);
        anchorSource_ = source;
        rate_ = std::isfinite(rate) ? rate : 0.0;
    }
    notify();
}

std::optional<double> Timebase::sourceSecondsUntil(const MediaTime& time) const {
    const double source = clock_.monotonic();
    std::lock_guard lock(mutex_);
    if (rate_ == 0.0 || !time.isNumeric()) return std::nullopt;
    const double distance = (time - timeLocked(source)).seconds();
    // A negative rate works too: distance −3 at rate −1.5 gives 2 s. A negative result or NaN
    // fails the next test.
    const double seconds = distance / rate_;
    if (!(seconds >= 0.0)) return std::nullopt;
    return seconds;
}

std::uint64_t Timebase::addObserver(std::function<void()> changed) {
    std::lock_guard lock(observersMutex_);
    observers_.emplace(nextToken_, std::move(changed));
    // Tokens start at 1 and are never reused.
    return nextToken_++;
}

void Timebase::removeObserver(std::uint64_t token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void Timebase::notify() {
    // Callbacks run on a copy without observersMutex_, so they can add or remove observers.
    std::vector<std::function<void()>> snapshot;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& [token, observer] : observers_) snapshot.push_back(observer);
    }
    for (const auto& observer : snapshot) observer();
}

}  // namespace vividra::media
