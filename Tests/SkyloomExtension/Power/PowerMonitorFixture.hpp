#pragma once
// What the power monitor's tests share: the test door to its check queue and subscriber
// table, and a fixture with a manual clock, a log in a temporary folder and a monitor
// on fake inputs (or on given ones).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "Support/Occurrences.hpp"
#include "Support/SchedulerClock.hpp"
#include "Support/TempDir.hpp"

namespace vividra::extension {

struct PowerMonitorTestAccess {
    // Waits until the check's queue has run what is queued on it.
    static void drain(PowerMonitor& monitor) { monitor.checkQueue_.sync([] {}); }
    static std::size_t subscribers(PowerMonitor& monitor) {
        std::lock_guard lock(monitor.continuationsLock_);
        return monitor.continuations_.size();
    }
};

namespace powerTest {

class PowerMonitorFixture : public ::testing::Test {
protected:
    std::shared_ptr<PowerMonitor> make(std::shared_ptr<platform::PowerSources> power = nullptr,
                                       std::shared_ptr<platform::Backlight> panel = nullptr,
                                       std::shared_ptr<platform::GameMode> games = nullptr) {
        return PowerMonitor::make({.powerSources = power ? power : powerSources,
                                   .backlight = panel ? panel : backlight,
                                   .thermal = thermal,
                                   .gameMode = games ? games : gameMode,
                                   .scheduler = &scheduler,
                                   .log = &log});
    }

    // The next periodic check: 30 s on the clock, then its work on the check's queue.
    void check(PowerMonitor& monitor) {
        scheduler.advance(PowerMonitor::checkInterval);
        PowerMonitorTestAccess::drain(monitor);
    }

    std::string logText() const {
        std::ifstream in(log.logURL());
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int count(const std::string& text) const {
        const std::string all = logText();
        return test::occurrences(all, text);
    }
    // The states a stream holds now, in order.
    static std::vector<PowerState> drained(PowerStateStream& stream) {
        std::vector<PowerState> states;
        while (auto state = stream.poll()) states.push_back(*state);
        return states;
    }

    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
    std::shared_ptr<platform::FakePowerSources> powerSources = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<platform::FakeBacklight> backlight = std::make_shared<platform::FakeBacklight>();
    std::shared_ptr<platform::FakeThermalSensors> thermal = std::make_shared<platform::FakeThermalSensors>();
    std::shared_ptr<platform::FakeGameMode> gameMode = std::make_shared<platform::FakeGameMode>();
};

}  // namespace powerTest
}  // namespace vividra::extension
