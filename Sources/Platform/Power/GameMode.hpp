#pragma once
// Whether a game holds the desktop's Game Mode. DBusGameMode follows the game-mode daemon
// on the session bus (sd-bus): its "ClientCount" above 0 is Game Mode on, and its signals
// say when to read it again. The bus address is a parameter for tests.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vividra::platform {

namespace bus {
class Watch;
}

class GameMode {
public:
    using Changed = std::function<void()>;

    virtual ~GameMode() = default;
    // Starts following the daemon, once: `changed` runs on a thread of the source's own
    // whenever the state may have changed. 0 when following, else a positive error number
    // (no bus, for one).
    virtual int observe(Changed changed) = 0;
    // Whether Game Mode is on now; none when that cannot be read. Any thread, `changed`
    // included.
    virtual std::optional<bool> isActive() = 0;
};

class DBusGameMode final : public GameMode {
public:
    static constexpr const char* service = "com.feralinteractive.GameMode";
    static constexpr const char* objectPath = "/com/feralinteractive/GameMode";
    static constexpr const char* interface = "com.feralinteractive.GameMode";

    // `busAddress` empty: the user's session bus.
    explicit DBusGameMode(std::string busAddress = {});
    // Stops following; a callback that is running finishes first unless this runs inside it.
    ~DBusGameMode() override;
    DBusGameMode(const DBusGameMode&) = delete;
    DBusGameMode& operator=(const DBusGameMode&) = delete;

    int observe(Changed changed) override;
    // Reads "ClientCount" (never starting the daemon): a name without an owner is Game Mode
    // off; any other failure, or a reply that is no 32-bit integer, is none.
    std::optional<bool> isActive() override;

private:
    std::string address_;
    std::shared_ptr<bus::Watch> watch_;
};

class FakeGameMode final : public GameMode {
public:
    int observe(Changed changed) override {
        std::lock_guard lock(mutex_);
        if (status_ == 0) changed_ = std::move(changed);
        return status_;
    }
    std::optional<bool> isActive() override {
        std::lock_guard lock(mutex_);
        return active_;
    }
    // What `observe` answers.
    void setObserveStatus(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    // Sets the state (none: unreadable) and tells the observer on the calling thread.
    void set(std::optional<bool> active) {
        Changed changed;
        {
            std::lock_guard lock(mutex_);
            active_ = active;
            changed = changed_;
        }
        if (changed) changed();
    }

private:
    std::mutex mutex_;
    int status_ = 0;
    std::optional<bool> active_ = false;
    Changed changed_;
};

}  // namespace vividra::platform
