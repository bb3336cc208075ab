#pragma once
// A timebase: a media time that runs at a rate against a source clock (the host's
// monotonic clock, or a manual one in tests). Its time and rate may be set from any
// thread; displays that follow it hear of every change.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "Platform/Time/Clock.hpp"
#include "WallpaperExtensionKit/Media/MediaTime.hpp"

namespace vividra::media {

class Timebase {
public:
    // Time zero, rate 0. `clock` must outlive the timebase; its monotonic() is the source.
    explicit Timebase(const platform::Clock& clock);
    Timebase(const Timebase&) = delete;
    Timebase& operator=(const Timebase&) = delete;

    // The current time: the time last set plus the source time since then times the rate.
    MediaTime time() const;
    double rate() const;
    void setTime(MediaTime time);
    // A rate that is not finite is taken as 0.
    void setRate(double rate);
    // The source seconds after which the timebase reaches `time` at the current rate;
    // nullopt at rate 0, for an invalid time, or when it lies behind for a positive rate.
    std::optional<double> sourceSecondsUntil(const MediaTime& time) const;
    const platform::Clock& clock() const { return clock_; }

    // `changed` runs on the setting thread after each setTime or setRate, outside the
    // timebase's lock. Returns a token for `removeObserver`.
    std::uint64_t addObserver(std::function<void()> changed);
    void removeObserver(std::uint64_t token);

private:
    MediaTime timeLocked(double source) const;
    void notify();

    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    MediaTime anchorTime_ = MediaTime::zero();
    double anchorSource_ = 0.0;
    double rate_ = 0.0;
    std::mutex observersMutex_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace vividra::media
