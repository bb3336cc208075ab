#pragma once
// The process-wide holder of the power state: measured at start, kept current by the
// Game Mode daemon's signals and a check every 30 s (battery, brightness and heat, which
// Linux announces to nobody), and handed to every subscriber when it changes.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "Platform/Power/Backlight.hpp"
#include "Platform/Power/GameMode.hpp"
#include "Platform/Power/PowerSources.hpp"
#include "Platform/Power/ThermalState.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Power/PowerState.hpp"

namespace vividra::extension {

// One subscriber's states, in the order they were handed out, through a buffer of its own
// without bound: the monitor never waits for a subscriber. Ends (its entry leaves the
// monitor) when its holder drops it; ends for the holder when the monitor goes.
class PowerStateStream {
public:
    PowerStateStream(PowerStateStream&& other) noexcept
        : buffer_(std::exchange(other.buffer_, nullptr)), onTermination_(std::exchange(other.onTermination_, nullptr)) {}
    PowerStateStream& operator=(PowerStateStream&& other) noexcept;
    PowerStateStream(const PowerStateStream&) = delete;
    PowerStateStream& operator=(const PowerStateStream&) = delete;
    ~PowerStateStream();

    // The next state, waiting for it; none once the monitor has gone or `stop` is requested.
    std::optional<PowerState> next(std::stop_token stop = {});
    // The next state if one is waiting.
    std::optional<PowerState> poll();

private:
    friend class PowerMonitor;
    struct Buffer {
        std::mutex mutex;
        std::condition_variable_any arrived;
        std::deque<PowerState> states;
        bool finished = false;

        void yield(const PowerState& state);
        void finish();
    };
    PowerStateStream(std::shared_ptr<Buffer> buffer, std::function<void()> onTermination)
        : buffer_(std::move(buffer)), onTermination_(std::move(onTermination)) {}
    void terminate();

    std::shared_ptr<Buffer> buffer_;
    std::function<void()> onTermination_;
};

// Where the power monitor's measures come from and where its lines go. Unset: the machine's
// sysfs and session bus, the queues' default scheduler and the shared extension log.
struct PowerMonitorEnvironment {
    std::shared_ptr<platform::PowerSources> powerSources;
    std::shared_ptr<platform::Backlight> backlight;
    std::shared_ptr<platform::ThermalSensors> thermal;
    std::shared_ptr<platform::GameMode> gameMode;
    platform::Scheduler* scheduler = nullptr;
    ExtensionLog* log = nullptr;
};

class PowerMonitor : public std::enable_shared_from_this<PowerMonitor> {
public:
    using PowerState = extension::PowerState;

    static constexpr const char* checkIdentifier = "vov.azizid.Adarevo.powerCheck";
    static constexpr std::chrono::seconds checkInterval{30};
    static constexpr std::chrono::seconds checkTolerance{15};

    using Environment = PowerMonitorEnvironment;

    static std::shared_ptr<PowerMonitor> make(Environment environment = {});
    // The process's monitor, made on first use and kept until the process ends.
    static PowerMonitor& shared();
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    PowerState currentState() const;
    bool shouldPause() const;
    // A new subscriber: the current state at once, then every changed state in order.
    PowerStateStream stateChanges();
    // Measures everything and starts following; the first call only.
    void startMonitoring();

private:
    friend struct PowerMonitorTestAccess;
    explicit PowerMonitor(Environment environment);

    void updateBatteryState();
    void updateBrightnessState();
    void updateThermalState();
    void updateGameModeState();
    void periodicCheck();
    // Writes what `measure` sets; when the state differs after that, logs the line
    // `describe` makes of the new state and tells the subscribers.
    template <typename Measure, typename Describe>
    void change(Measure measure, Describe describe);
    void yieldToSubscribers(const PowerState& state);

    Environment environment_;
    ExtensionLog& log_;

    mutable std::mutex stateLock_;
    PowerState state_;
    mutable std::mutex continuationsLock_;
    std::map<std::string, std::shared_ptr<PowerStateStream::Buffer>> continuations_;
    std::once_flag started_;
    std::shared_ptr<RepeatingTimer> checkTimer_;

    // Last: its thread runs the check, which reads the fields above.
    SerialQueue checkQueue_;
};

}  // namespace vividra::extension
