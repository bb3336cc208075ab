#pragma once
// Wall and monotonic clocks behind one small interface, so that rules that depend
// on time can be driven by a fake clock in tests.

#include <atomic>
#include <chrono>

namespace vividra::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual double now() const = 0;
    // Seconds on a clock that never steps back (arbitrary origin); the system's is
    // the continuous clock (ContinuousClock.hpp), which counts time asleep too.
    virtual double monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;
    // The process-wide instance.
    static const SystemClock& shared();
};

// A clock that moves only when told to; safe to read from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double now = 0.0, double monotonic = 0.0) : now_(now), monotonic_(monotonic) {}
    double now() const override { return now_.load(); }
    double monotonic() const override { return monotonic_.load(); }
    void setNow(double seconds) { now_.store(seconds); }
    // Moves both clocks forward.
    void advance(double seconds) {
        now_.store(now_.load() + seconds);
        monotonic_.store(monotonic_.load() + seconds);
    }

private:
    std::atomic<double> now_;
    std::atomic<double> monotonic_;
};

}  // namespace vividra::platform
