#pragma once
// The system events that pause the desktop playback: sleep and wake, the screen lock,
// and changes of the power state (Low Power Mode). LinuxSystemEvents hands the engine what
// the platform's D-Bus readers hear; FakeSystemEvents is driven by tests.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace vividra::platform {

class SystemEvents {
public:
    struct Handlers {
        std::function<void()> willSleep;
        std::function<void()> didWake;
        std::function<void()> screenLocked;
        std::function<void()> screenUnlocked;
        std::function<void()> powerStateChanged;
    };

    virtual ~SystemEvents() = default;
    // Every handler runs on the main thread; a new set replaces the former.
    virtual void install(Handlers handlers) = 0;
    // Whether the system saves power at the cost of performance (Low Power Mode).
    virtual bool lowPowerMode() const = 0;
};

// Sleep, wake and the screen lock as `SessionEvents` hears them (logind's PrepareForSleep,
// the session's Lock and Unlock, the screen saver's ActiveChanged, each from its name's
// owner only); Low Power Mode as `PowerProfilesLowPowerMode` reads it ("power-saver"),
// read at creation and again whenever the daemon announces a change, which reaches the
// engine only when the answer differs. The readers' threads hand every event to the thread
// that created this object (the main thread), in the order heard. A bus or service that is
// missing leaves its input false and is logged once; nothing fails.
class LinuxSystemEvents final : public SystemEvents {
public:
    // The buses by address; empty means the process's system and session buses.
    explicit LinuxSystemEvents(const QString& systemBus = {}, const QString& sessionBus = {});
    ~LinuxSystemEvents() override;
    LinuxSystemEvents(const LinuxSystemEvents&) = delete;
    LinuxSystemEvents& operator=(const LinuxSystemEvents&) = delete;

    void install(Handlers handlers) override;
    bool lowPowerMode() const override;

private:
    struct Readers;
    // Runs `handler` of the installed set on the creating thread.
    void deliver(std::function<void()> Handlers::*handler);

    QObject receiver_;  // lives on the creating thread; events queued for it go with it
    Handlers handlers_;
    std::atomic<bool> lowPower_{false};
    std::unique_ptr<Readers> readers_;  // stopped first: no event is handed over after
};

class FakeSystemEvents final : public SystemEvents {
public:
    void install(Handlers handlers) override { handlers_ = std::move(handlers); }
    bool lowPowerMode() const override { return lowPower; }

    void sleep() { call(handlers_.willSleep); }
    void wake() { call(handlers_.didWake); }
    void lock() { call(handlers_.screenLocked); }
    void unlock() { call(handlers_.screenUnlocked); }
    void setLowPower(bool on) {
        lowPower = on;
        call(handlers_.powerStateChanged);
    }

    bool lowPower = false;

private:
    static void call(const std::function<void()>& handler) {
        if (handler) handler();
    }
    Handlers handlers_;
};

}  // namespace vividra::platform
