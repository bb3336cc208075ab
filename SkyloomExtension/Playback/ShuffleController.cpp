// The shuffle controller: its state under one lock, advances and the timer on its queue.
#include "SkyloomExtension/Playback/ShuffleController.hpp"

#include <fmt/format.h>

#include <random>
#include <vector>

#include "SkyloomExtension/Container/ExtensionDefaults.hpp"
#include "SkyloomExtension/Host/SkyloomExtension.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"

namespace vividra::extension {

namespace {

// Held as a std::string so it compares directly with the optional choices, and that comparison is
// false for none.
const std::string shuffleChoice(shuffleChoiceID);

// Only members left null or empty are filled, so a caller can replace any single dependency and
// keep the rest shared.
ShuffleEnvironment withDefaults(ShuffleEnvironment environment) {
    if (!environment.state) environment.state = &WallpaperState::shared();
    if (!environment.library) environment.library = &VideoLibrary::shared();
    if (!environment.prefs) environment.prefs = &WallpaperPrefs::shared();
    if (!environment.defaults) environment.defaults = &defaults::standard();
    if (!environment.scheduler) environment.scheduler = &SerialQueue::defaultScheduler();
    if (!environment.clock) environment.clock = &platform::SystemClock::shared();
    if (!environment.log) environment.log = &ExtensionLog::shared();
    if (!environment.recomputePolicy) environment.recomputePolicy = [] { SkyloomExtension::recomputeAndApplyPolicy(); };
    if (!environment.randomIndex) {
        // One generator is shared by every copy of the function, behind its own mutex. Draws come
        // both from the caller's thread in resolveChoice and from the queue in advance. The count
        // must be at least 1, and both callers check that the library is not empty first.
        auto generator = std::make_shared<std::pair<std::mutex, std::mt19937_64>>();
        generator->second.seed(std::random_device{}());
        environment.randomIndex = [generator](std::size_t count) {
            std::lock_guard lock(generator->first);
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator->second);
        };
    }
    return environment;
}

std::vector<std::string> libraryIDs(const VideoLibrary& library) {
    std::vector<std::string> ids;
    for (const auto& entry : library.entries()) ids.push_back(entry.id);
    return ids;
}

}  // namespace

// Members initialise in declaration order, so environment_ is filled before log_ and queue_ read
// its log and scheduler. A stored pick counts only as a string, and a last advance only as a date.
ShuffleController::ShuffleController(Environment environment)
    : environment_(withDefaults(std::move(environment))),
      log_(*environment_.log),
      queue_(queueLabel, *environment_.scheduler) {
    const platform::UserDefaults& store = *environment_.defaults;
    std::optional<std::string> pick;
    if (const auto value = store.object(pickKey); value && value->is_string()) pick = value->get<std::string>();
    std::optional<double> lastAdvance;
    if (const auto stored = defaults::date(store, lastAdvanceKey); stored.kind == defaults::StoredDate::Kind::date)
        lastAdvance = stored.secondsSince1970;
    std::lock_guard guard(lock_);
    state_.pick = std::move(pick);
    state_.lastAdvance = lastAdvance;
}

// Built with new because the constructor is private. The result must be owned by a shared_ptr,
// since every queued job reaches the controller through weak_from_this.
std::shared_ptr<ShuffleController> ShuffleController::make(Environment environment) {
    return std::shared_ptr<ShuffleController>(new ShuffleController(std::move(environment)));
}

ShuffleController& ShuffleController::shared() {
    // The owning pointer is never deleted, so this controller lasts until the process ends.
    static auto* controller = new std::shared_ptr<ShuffleController>(make());  // kept for the process
    return **controller;
}

ShuffleController::~ShuffleController() {
    if (timer_) timer_->cancel();
}

ShuffleController::State ShuffleController::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

bool ShuffleController::isActive() const {
    std::lock_guard guard(lock_);
    return state_.active;
}

std::optional<std::string> ShuffleController::resolveChoice(const std::optional<std::string>& choice) {
    if (choice == shuffleChoice) return currentOrNewPick();
    return choice;
}

// A pick still in the library is kept. Otherwise a new one is drawn and persisted through setPick,
// which also resets the last-advance time.
std::optional<std::string> ShuffleController::currentOrNewPick() {
    const auto pick = state().pick;
    const auto ids = libraryIDs(*environment_.library);
    if (pick && std::find(ids.begin(), ids.end(), *pick) != ids.end()) return pick;
    if (ids.empty()) return std::nullopt;  // a stale pick stays stored
    const std::string drawn = ids[environment_.randomIndex(ids.size())];
    setPick(drawn);
    return drawn;
}

// The state changes under the lock, and the defaults are written after it is released. lastAdvance
// is what noteWake measures elapsed time from.
void ShuffleController::setPick(const std::string& id) {
    const double now = environment_.clock->now();
    {
        std::lock_guard guard(lock_);
        state_.pick = id;
        state_.lastAdvance = now;
    }
    environment_.defaults->set(pickKey, id);
    defaults::setDate(*environment_.defaults, lastAdvanceKey, now);
}

// A non-shuffle choice only queues a later check of whether any surface still shows shuffle. An
// already-active shuffle at the same frequency does nothing. Otherwise it logs and re-arms the
// timer, and only a first activation with onLogin advances, at most once per launch, since
// advancedThisLaunch is never cleared.
void ShuffleController::noteAcquire(const std::optional<std::string>& choice,
                                    const std::optional<std::string>& frequencyID) {
    const bool isShuffle = choice == shuffleChoice;
    const auto frequency = frequencyID ? ShuffleFrequencyID::fromRawValue(*frequencyID) : std::nullopt;
    bool wasActive = false;
    bool sameFrequency = false;
    ShuffleFrequencyID current;
    {
        std::lock_guard guard(lock_);
        wasActive = state_.active;
        if (isShuffle) state_.active = true;
        const ShuffleFrequencyID old = state_.frequency;
        if (frequency) state_.frequency = *frequency;
        sameFrequency = state_.frequency == old;
        current = state_.frequency;
    }
    if (!isShuffle) {
        queue_.asyncAfter(syncDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->syncActiveWithContexts();
        });
        return;
    }
    if (wasActive && sameFrequency) return;
    log_.write(fmt::format("[Shuffle] active, frequency={}", current.rawValue()));
    armTimerIfNeeded();
    if (wasActive) return;
    bool advanceForLogin = false;
    {
        std::lock_guard guard(lock_);
        if (state_.frequency == ShuffleFrequencyID::onLogin && !state_.advancedThisLaunch) {
            state_.advancedThisLaunch = true;
            advanceForLogin = true;
        }
    }
    if (advanceForLogin) advanceLater("login");
}

void ShuffleController::syncActiveWithContexts() {
    WallpaperState& registry = *environment_.state;
    // Active becomes exactly whether the registry still holds a shuffle context. Only the change
    // from active to inactive logs and drops the timer.
    const bool shows = registry.hasContext(shuffleChoice);
    bool wasActive = false;
    {
        std::lock_guard guard(lock_);
        wasActive = state_.active;
        state_.active = shows;
    }
    if (!wasActive || shows) return;
    std::string contexts;
    for (const auto& [display, videoID] : registry.activeDisplayContexts()) {
        if (!contexts.empty()) contexts += ", ";
        contexts += fmt::format("display {}: {}", display, videoID.value_or("nil"));
    }
    log_.write(fmt::format("[Shuffle] no shuffle contexts remain — deactivated (contexts: [{}])", contexts));
    // The timer is cancelled on the queue because timer_ is touched only there.
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            if (self->timer_) self->timer_->cancel();
            self->timer_.reset();
        }
    });
}

// Missing or unknown IDs and repeats of the current frequency are ignored. It re-arms even while
// inactive, and tick then returns at once.
void ShuffleController::noteFrequencyChange(const std::optional<std::string>& frequencyID) {
    const auto frequency = frequencyID ? ShuffleFrequencyID::fromRawValue(*frequencyID) : std::nullopt;
    if (!frequency) return;
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = state_.frequency != *frequency;
        state_.frequency = *frequency;
    }
    if (!changed) return;
    log_.write(fmt::format("[Shuffle] frequency changed → {}", frequency->rawValue()));
    armTimerIfNeeded();
}

// Runs on the queue, where timer_ lives. The old timer is cancelled first so that two never run,
// and a frequency without an interval leaves none. Otherwise the first tick comes one interval
// after arming: fifteenMinutes ticks at 900 s, 1800 s, and so on.
void ShuffleController::armTimerIfNeeded() {
    queue_.async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->timer_) self->timer_->cancel();
        self->timer_.reset();
        const auto interval = self->state().frequency.interval();
        if (!interval) return;
        self->timer_ = self->queue_.repeating(*interval, *interval, std::chrono::nanoseconds(0), [weak] {
            if (auto controller = weak.lock()) controller->tick();
        });
    });
}

// Runs on the queue from the timer. With the display asleep the advance is only remembered as
// pending, for noteWake to carry out.
void ShuffleController::tick() {
    if (!isActive()) return;
    if (environment_.state->isDisplayAsleep()) {
        {
            std::lock_guard guard(lock_);
            state_.pendingAdvance = true;
        }
        log_.trace([] { return std::string("[Shuffle] tick deferred — display asleep"); });
        return;
    }
    advance("timer");
}

// The branches are in priority order: inactive or onLogin never advances on wake, onWakeup always
// does, then a deferred tick, then an interval passed since the last advance. With oneHour, a last
// advance at 1000 s and now at 4700 s, 3700 > 3600 advances; exactly 3600 would not.
void ShuffleController::noteWake() {
    std::optional<std::string> reason;
    {
        std::lock_guard guard(lock_);
        const auto interval = state_.frequency.interval();
        if (!state_.active || state_.frequency == ShuffleFrequencyID::onLogin) {
        } else if (state_.frequency == ShuffleFrequencyID::onWakeup) {
            reason = "wake";
        } else if (state_.pendingAdvance) {
            reason = "pending tick";
        } else if (state_.lastAdvance && interval &&
                   environment_.clock->now() - *state_.lastAdvance > static_cast<double>(interval->count())) {
            reason = "elapsed during sleep";
        }
    }
    if (reason) advanceLater(std::move(*reason));
}

bool ShuffleController::skip() {
    if (!isActive()) return false;
    advanceLater("skip");
    return true;
}

void ShuffleController::advanceLater(std::string reason) {
    queue_.async([weak = weak_from_this(), reason = std::move(reason)] {
        if (auto self = weak.lock()) self->advance(reason);
    });
}

// Clears the pending flag first, so a deferred tick is consumed even when the advance then stops.
void ShuffleController::advance(const std::string& reason) {
    {
        std::lock_guard guard(lock_);
        state_.pendingAdvance = false;
    }
    VideoLibrary& library = *environment_.library;
    const auto ids = libraryIDs(library);
    if (ids.size() <= 1) {
        log_.trace([&] { return fmt::format("[Shuffle] advance skipped — {} video(s) in library", ids.size()); });
        return;
    }
    const auto pick = state().pick;
    std::string candidate = ids[environment_.randomIndex(ids.size())];
    // A draw equal to the pick moves to the next ID in library order, wrapping around. With ids a,
    // b, c and pick c, position 2 gives (2 + 1) % 3 = 0, so a. The find succeeds because the equal
    // candidate came from ids.
    if (pick && candidate == *pick) {
        const auto position = std::find(ids.begin(), ids.end(), *pick) - ids.begin();
        candidate = ids[static_cast<std::size_t>(position + 1) % ids.size()];
    }
    const auto url = library.videoURL(candidate);
    if (!url) {
        log_.write("[Shuffle] advance failed — no file for " + candidate);
        return;
    }
    setPick(candidate);
    // Each renderer showing shuffle gets the new variant selector before switching. Then the
    // policy is recomputed, and the registry and preferences learn the new current video.
    const auto renderers = environment_.state->renderers(shuffleChoice);
    for (const auto& renderer : renderers) {
        renderer->setVariantSelector(makeVariantSelector(candidate, *url, environment_.variantSources));
        renderer->switchVideo(*url);
    }
    environment_.recomputePolicy();
    environment_.state->setCurrentVideoID(candidate);
    environment_.prefs->updateCurrentVideo();
    log_.write(fmt::format("[Shuffle] advanced to {} on {} renderer(s) ({})", candidate, renderers.size(), reason));
}

}  // namespace vividra::extension
