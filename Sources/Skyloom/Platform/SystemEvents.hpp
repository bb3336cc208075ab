#pragma once
// The system events that pause the desktop playback: sleep and wake, the screen lock,
// and changes of the power state (Low Power Mode). LinuxSystemEvents follows logind,
// the session's screen saver and power-profiles-daemon over D-Bus; FakeSystemEvents is
// driven by tests.

#include <QString>

#include <functional>
#include <memory>

namespace vividra::platform {

class SystemEventsReceiver;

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

// logind's PrepareForSleep (sleep and wake) and the session's Lock and Unlock signals on
// the system bus; org.freedesktop.ScreenSaver's ActiveChanged on the session bus; the
// active profile "power-saver" of power-profiles-daemon (net.hadess.PowerProfiles), read
// at creation and followed through its property changes. A bus or service that is
// missing leaves its input false and is logged once; nothing fails.
class LinuxSystemEvents final : public SystemEvents {
public:
    // The buses by address; empty means the process's system and session buses.
    explicit LinuxSystemEvents(const QString& systemBus = {}, const QString& sessionBus = {});
    ~LinuxSystemEvents() override;

    void install(Handlers handlers) override;
    bool lowPowerMode() const override;

private:
    std::unique_ptr<SystemEventsReceiver> receiver_;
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
