#pragma once
// A scheduler whose work runs on the main thread's event loop, for the application's
// timers (first-frame polls, the playback re-check, automation). Tests use
// platform::ManualScheduler in its place and move time on by hand.

#include <QObject>

#include "Platform/Time/Scheduler.hpp"

namespace vividra::tasks {

class MainThreadScheduler final : public platform::Scheduler {
public:
    // Created on the main thread; must outlive the work scheduled on it.
    MainThreadScheduler();
    ~MainThreadScheduler() override;
    MainThreadScheduler(const MainThreadScheduler&) = delete;
    MainThreadScheduler& operator=(const MainThreadScheduler&) = delete;

    // Any thread. Due times are rounded to whole milliseconds; the timers are precise.
    std::shared_ptr<platform::ScheduledWork> schedule(std::chrono::nanoseconds delay, Work work) override;

    // The process-wide instance, created on first use from the main thread.
    static MainThreadScheduler& shared();

private:
    QObject context_;
};

}  // namespace vividra::tasks
