#pragma once
// Sleep, wake and the screen lock over D-Bus (sd-bus, no Qt): logind's PrepareForSleep and
// the session's Lock and Unlock on the system bus, the screen saver's ActiveChanged on the
// session bus. The bus addresses are parameters for tests.

#include <functional>
#include <memory>
#include <string>

namespace vividra::platform {

class SessionEvents {
public:
    // Each runs on the reader's own thread, one at a time, in the order the signals came.
    struct Handlers {
        std::function<void()> willSleep;       // PrepareForSleep(true)
        std::function<void()> didWake;         // PrepareForSleep(false)
        std::function<void()> screenLocked;    // the session's Lock, ActiveChanged(true)
        std::function<void()> screenUnlocked;  // the session's Unlock, ActiveChanged(false)
    };

    // What `start` could follow: a bus that could not be opened carries its error number
    // (positive; 0 when open); `lockSession` is false when logind names no session for
    // this process (the lock is then followed through the screen saver only).
    struct Started {
        int systemBusError = 0;
        int sessionBusError = 0;
        bool lockSession = false;
    };

    // Empty addresses: the process's system and session buses ($DBUS_SYSTEM_BUS_ADDRESS,
    // $DBUS_SESSION_BUS_ADDRESS, else their standard places).
    explicit SessionEvents(std::string systemAddress = {}, std::string sessionAddress = {});
    // Stops following; a handler that is running finishes first unless this runs inside it.
    ~SessionEvents();
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // Opens both buses, subscribes and starts the reader; the first call only (a later one
    // changes nothing and returns the first outcome). Nothing fails: a missing bus is
    // reported in the result and its signals are not followed.
    Started start(Handlers handlers);

private:
    struct Reader;
    std::string systemAddress_;
    std::string sessionAddress_;
    std::shared_ptr<Reader> reader_;
    Started started_;
};

}  // namespace vividra::platform
