// The power monitor: its measures, the change pattern with its lines, and the subscribers.
#include "SkyloomExtension/Power/PowerMonitor.hpp"

#include <fmt/format.h>

#include "SkyloomExtension/Logging/LogText.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::extension {

using logText::boolean;

// Appends under the buffer's own mutex and wakes waiters only after releasing it. Once the buffer
// is finished, a yielded state is dropped without notice, so states handed out after a stream ends
// or the monitor goes reach nobody.
void PowerStateStream::Buffer::yield(const PowerState& state) {
    {
        std::lock_guard lock(mutex);
        if (finished) return;
        states.push_back(state);
    }
    arrived.notify_all();
}

// Marks the end and wakes every waiting `next`. States already queued are still handed out. With
// two queued, `next` returns both and then nullopt.
void PowerStateStream::Buffer::finish() {
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    arrived.notify_all();
}

// Ends this stream's own subscription first, which finishes its buffer and removes its entry from
// the monitor, then takes over the other's. The self-check keeps a stream from ending the
// subscription it is about to keep.
PowerStateStream& PowerStateStream::operator=(PowerStateStream&& other) noexcept {
    if (this != &other) {
        terminate();
        buffer_ = std::exchange(other.buffer_, nullptr);
        onTermination_ = std::exchange(other.onTermination_, nullptr);
    }
    return *this;
}

// A moved-from stream holds neither buffer nor callback, so its destruction does nothing.
PowerStateStream::~PowerStateStream() { terminate(); }

// Finishing before the reset matters because the monitor's map still shares this buffer: a later
// yield to it is dropped. The callback is exchanged out so it runs at most once, even if terminate
// runs again.
void PowerStateStream::terminate() {
    if (buffer_) buffer_->finish();
    buffer_.reset();
    if (auto onTermination = std::exchange(onTermination_, nullptr)) onTermination();
}

// `wait` with a stop token returns false when stop is requested before the predicate holds, which
// ends the wait with nullopt. The empty check after the wait covers a wake caused by `finish` with
// nothing queued.
std::optional<PowerState> PowerStateStream::next(std::stop_token stop) {
    if (!buffer_) return std::nullopt;
    std::unique_lock lock(buffer_->mutex);
    if (!buffer_->arrived.wait(lock, stop, [&] { return !buffer_->states.empty() || buffer_->finished; }))
        return std::nullopt;
    if (buffer_->states.empty()) return std::nullopt;
    PowerState state = buffer_->states.front();
    buffer_->states.pop_front();
    return state;
}

// Never blocks. An empty queue and a finished stream both give nullopt here.
std::optional<PowerState> PowerStateStream::poll() {
    if (!buffer_) return std::nullopt;
    std::lock_guard lock(buffer_->mutex);
    if (buffer_->states.empty()) return std::nullopt;
    PowerState state = buffer_->states.front();
    buffer_->states.pop_front();
    return state;
}

// Each unset dependency gets its default. The constructor is private, so the object is made with
// `new` inside a shared_ptr. That shared ownership is what later `weak_from_this` calls need.
std::shared_ptr<PowerMonitor> PowerMonitor::make(Environment environment) {
    if (!environment.powerSources) environment.powerSources = std::make_shared<platform::SysfsPowerSources>();
    if (!environment.backlight) environment.backlight = std::make_shared<platform::SysfsBacklight>();
    if (!environment.thermal) environment.thermal = std::make_shared<platform::SysfsThermalZones>();
    if (!environment.gameMode) environment.gameMode = std::make_shared<platform::DBusGameMode>();
    if (!environment.scheduler) environment.scheduler = &SerialQueue::defaultScheduler();
    if (!environment.log) environment.log = &ExtensionLog::shared();
    return std::shared_ptr<PowerMonitor>(new PowerMonitor(std::move(environment)));
}

// The shared_ptr is heap-allocated and never deleted, so the monitor outlives static destruction.
// The function-local static is initialised once, even under concurrent first calls.
PowerMonitor& PowerMonitor::shared() {
    static auto* monitor = new std::shared_ptr<PowerMonitor>(make());  // kept for the process
    return **monitor;
}

// `log_` refers into `environment_`, which is declared before it and is already filled when `log_`
// binds.
PowerMonitor::PowerMonitor(Environment environment)
    : environment_(std::move(environment)),
      log_(*environment_.log),
      checkQueue_(checkIdentifier, *environment_.scheduler) {}

// Finishing every buffer releases readers blocked in `next`. The buffers stay alive through their
// streams, whose termination callbacks then fail to lock the monitor and do nothing.
PowerMonitor::~PowerMonitor() {
    if (checkTimer_) checkTimer_->cancel();
    std::lock_guard lock(continuationsLock_);
    for (const auto& [id, buffer] : continuations_) buffer->finish();
}

PowerState PowerMonitor::currentState() const {
    std::lock_guard lock(stateLock_);
    return state_;
}

bool PowerMonitor::shouldPause() const {
    std::lock_guard lock(stateLock_);
    return state_.shouldPause();
}

// The entry is registered under a random id before the first yield. The stream's callback holds
// only a weak pointer, so a stream that outlives the monitor can still end without touching it.
PowerStateStream PowerMonitor::stateChanges() {
    auto buffer = std::make_shared<PowerStateStream::Buffer>();
    const std::string id = uuid::random();
    {
        std::lock_guard lock(continuationsLock_);
        continuations_.emplace(id, buffer);
    }
    PowerStateStream stream(buffer, [weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->continuationsLock_);
            self->continuations_.erase(id);
        }
    });
    buffer->yield(currentState());
    return stream;
}

// Lock order is the map's lock, then each buffer's mutex. Each yield only appends, so a slow
// subscriber never holds up the others.
void PowerMonitor::yieldToSubscribers(const PowerState& state) {
    std::lock_guard lock(continuationsLock_);
    for (const auto& [id, buffer] : continuations_) buffer->yield(state);
}

template <typename Measure, typename Describe>
void PowerMonitor::change(Measure measure, Describe describe) {
    // Three critical sections: two updates that overlap may each log and yield their own value.
    const PowerState old = currentState();
    {
        std::lock_guard lock(stateLock_);
        measure(state_);
    }
    const PowerState now = currentState();
    // Equality compares all five fields. A measure that rewrites the same values, such as a
    // battery level of 55 read twice, logs and yields nothing.
    if (now == old) return;
    log_.write(describe(now));
    yieldToSubscribers(now);
}

// The first heat reading is written directly, so it is neither logged nor yielded. Battery and
// brightness go through `change`. If the Game Mode registration fails, the initial Game Mode state
// is never read.
void PowerMonitor::startMonitoring() {
    std::call_once(started_, [this] {
        {
            std::lock_guard lock(stateLock_);
            state_.thermalState = environment_.thermal->state();
        }
        updateBatteryState();
        updateBrightnessState();
        // Heat, battery and brightness are polled every 30 s on the check's queue; the
        // scheduler runs the check on time, so the tolerance only bounds its lateness.
        checkTimer_ = checkQueue_.repeating(checkInterval, checkInterval, checkTolerance, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->periodicCheck();
        });
        const int status = environment_.gameMode->observe([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->updateGameModeState();
        });
        if (status != 0) {
            log_.write(fmt::format("[PowerMonitor] Game Mode notify registration failed (status {})",
                                   static_cast<unsigned>(status)));
        } else {
            updateGameModeState();
        }
        log_.write(fmt::format("[PowerMonitor] Started (thermal: {})",
                               static_cast<int>(environment_.thermal->state())));
    });
}

// Heat runs last, after battery and brightness, each through its own `change`.
void PowerMonitor::periodicCheck() {
    updateBatteryState();
    updateBrightnessState();
    updateThermalState();
}

// No sources, or an empty list, leaves the state untouched. Only the first source counts, and an
// unknown percent is taken as 100. On battery at 15, `shouldPause` turns true.
void PowerMonitor::updateBatteryState() {
    const auto sources = environment_.powerSources->sources();
    if (!sources || sources->empty()) return;
    const platform::PowerSource& first = sources->front();
    const bool onBattery = first.state == platform::batteryPowerState;
    const std::int64_t level = first.percent().value_or(100);
    change(
        [&](PowerState& state) {
            state.isOnBattery = onBattery;
            state.batteryLevel = level;
        },
        [](const PowerState& state) {
            return fmt::format("[PowerMonitor] Battery → shouldPause: {}", boolean(state.shouldPause()));
        });
}

void PowerMonitor::updateBrightnessState() {
    // A missing reading counts as fully bright (1.0), so it never trips the dark-display test.
    const float brightness = environment_.backlight->brightness().value_or(1.0F);
    change([&](PowerState& state) { state.displayBrightness = brightness; },
           [](const PowerState& state) {
               return fmt::format("[PowerMonitor] Brightness → {}, shouldPause: {}",
                                  logText::decimal(state.displayBrightness), boolean(state.shouldPause()));
           });
}

void PowerMonitor::updateThermalState() {
    const platform::ThermalState thermal = environment_.thermal->state();
    change([&](PowerState& state) { state.thermalState = thermal; },
           [](const PowerState& state) {
               return fmt::format("[PowerMonitor] Thermal → shouldPause: {}", boolean(state.shouldPause()));
           });
}

void PowerMonitor::updateGameModeState() {
    const auto active = environment_.gameMode->isActive();
    // An unknown answer leaves the previous Game Mode value in place.
    if (!active) return;
    change([&](PowerState& state) { state.isGameModeActive = *active; },
           [](const PowerState& state) {
               return fmt::format("[PowerMonitor] Game Mode → {}, shouldPause via policy",
                                  state.isGameModeActive ? "active" : "inactive");
           });
}

}  // namespace vividra::extension
