#pragma once
// The shuffle choice's controller: which library video "shuffle-all" shows (one pick per
// process, kept in the extension's defaults), and when every surface showing it moves on
// (a timed frequency, login, wake, the agent's skip).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Library/VariantSelection.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/ShuffleFrequency.hpp"

namespace vividra::extension {

class VideoLibrary;
class WallpaperPrefs;
class WallpaperState;

// What the controller reads and changes. Unset: the shared registry, library and
// preferences, the extension's standard defaults, the queues' default scheduler, the system
// clock, the shared log, `SkyloomExtension::recomputeAndApplyPolicy` and a random index from
// a generator seeded by the system.
struct ShuffleEnvironment {
    WallpaperState* state = nullptr;
    VideoLibrary* library = nullptr;
    WallpaperPrefs* prefs = nullptr;
    platform::UserDefaults* defaults = nullptr;
    VariantSelectorSources variantSources;
    platform::Scheduler* scheduler = nullptr;
    const platform::Clock* clock = nullptr;
    ExtensionLog* log = nullptr;
    std::function<void()> recomputePolicy;
    // An index drawn uniformly below the count given (at least 1).
    std::function<std::size_t(std::size_t)> randomIndex;
};

class ShuffleController : public std::enable_shared_from_this<ShuffleController> {
public:
    static constexpr const char* queueLabel = "vov.azizid.Adarevo.shuffle";
    static constexpr const char* pickKey = "shufflePick";
    static constexpr const char* lastAdvanceKey = "shuffleLastAdvance";
    // A non-shuffle acquire checks this long after whether any surface still shows shuffle.
    static constexpr std::chrono::seconds syncDelay{1};

    using Environment = ShuffleEnvironment;

    struct State {
        bool active = false;
        std::optional<std::string> pick;
        ShuffleFrequencyID frequency = ShuffleFrequencyID::onWakeup;
        std::optional<double> lastAdvance;  // seconds since 1970 on the wall clock
        bool pendingAdvance = false;
        bool advancedThisLaunch = false;
    };

    // Reads the pick and the date of the last advance from the defaults.
    static std::shared_ptr<ShuffleController> make(Environment environment = {});
    // The process's controller, made on first use and kept until the process ends.
    static ShuffleController& shared();
    ~ShuffleController();
    ShuffleController(const ShuffleController&) = delete;
    ShuffleController& operator=(const ShuffleController&) = delete;

    bool isActive() const;
    // "shuffle-all" becomes the current pick (a new one drawn when none is in the library);
    // any other choice, and none, is returned as it is. The caller's thread.
    std::optional<std::string> resolveChoice(const std::optional<std::string>& choice);
    void noteAcquire(const std::optional<std::string>& choice, const std::optional<std::string>& frequencyID);
    void noteFrequencyChange(const std::optional<std::string>& frequencyID);
    void noteWake();
    // Whether an advance was started (only while active); it runs later on the queue.
    bool skip();
    void syncActiveWithContexts();

    // A copy of the state, for tests and diagnostics.
    State state() const;

private:
    friend struct ShuffleControllerTestAccess;
    explicit ShuffleController(Environment environment);

    std::optional<std::string> currentOrNewPick();
    void setPick(const std::string& id);
    void armTimerIfNeeded();
    void tick();
    void advance(const std::string& reason);
    void advanceLater(std::string reason);

    Environment environment_;
    ExtensionLog& log_;
    mutable std::mutex lock_;
    State state_;
    std::mutex randomLock_;
    // Touched only on the queue.
    std::shared_ptr<RepeatingTimer> timer_;

    // Last: its thread runs the work that reads the fields above.
    SerialQueue queue_;
};

}  // namespace vividra::extension
