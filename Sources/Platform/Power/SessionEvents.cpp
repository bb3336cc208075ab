// Sleep, wake and the screen lock over sd-bus: the matches of both buses processed on the
// thread of one bus loop.
#include "Platform/Power/SessionEvents.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "Platform/Power/Bus.hpp"

namespace vividra::platform {

namespace {

constexpr const char* logind = "org.freedesktop.login1";
// sd_bus_call takes its timeout in microseconds, so this is two seconds for each logind lookup.
constexpr std::uint64_t sessionLookupMicroseconds = 2'000'000;

// The object path of this process's logind session; none when there is none.
std::optional<std::string> sessionPath(sd_bus* system) {
    // Each step runs only while the previous one succeeded; the error and both messages are
    // released on every path, since the sd-bus unref calls accept null.
    auto ask = [&](const char* method, const char* signature, auto argument) -> std::optional<std::string> {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};
        std::optional<std::string> path;
        int result = sd_bus_message_new_method_call(system, &call, logind, "/org/freedesktop/login1",
                                                    "org.freedesktop.login1.Manager", method);
        // With auto-start off the bus does not launch logind just to answer this lookup; the call
        // simply fails if logind is not running.
        if (result >= 0) result = sd_bus_message_set_auto_start(call, 0);
        if (result >= 0) result = sd_bus_message_append(call, signature, argument);
        if (result >= 0) result = sd_bus_call(system, call, sessionLookupMicroseconds, &error, &reply);
        const char* object = nullptr;
        if (result >= 0 && sd_bus_message_read(reply, "o", &object) >= 0 && object) path = object;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        return path;
    };
    // The lookup by process id is tried first; XDG_SESSION_ID is asked only when it fails, and an
    // unset or empty variable leaves the result none.
    auto path = ask("GetSessionByPID", "u", static_cast<std::uint32_t>(::getpid()));
    if (!path) {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) path = ask("GetSession", "s", id);
    }
    return path;
}

}  // namespace

// The callbacks receive a raw pointer to this object as userdata, so it has to outlive every
// callback; the shared_ptr in SessionEvents keeps it alive.
struct SessionEvents::Reader {
    Handlers handlers;
    bus::Loop loop;  // declared last: stops its thread (which runs the callbacks) before the handlers go

    // Handlers left unset are skipped, so callers set only the events they want.
    static void call(const std::function<void()>& handler) {
        if (handler) handler();
    }

    // PrepareForSleep carries one boolean, true before sleeping and false after waking; a message
    // whose boolean cannot be read is ignored, and 0 is returned in every case.
    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int starting = 0;
        if (sd_bus_message_read(message, "b", &starting) < 0) return 0;
        const auto& handlers = static_cast<Reader*>(userdata)->handlers;
        call(starting ? handlers.willSleep : handlers.didWake);
        return 0;
    }
    static int onLock(sd_bus_message*, void* userdata, sd_bus_error*) {
        call(static_cast<Reader*>(userdata)->handlers.screenLocked);
        return 0;
    }
    static int onUnlock(sd_bus_message*, void* userdata, sd_bus_error*) {
        call(static_cast<Reader*>(userdata)->handlers.screenUnlocked);
        return 0;
    }
    // ActiveChanged(true) counts as locked and false as unlocked, the same handlers the session's
    // Lock and Unlock reach.
    static int onScreenSaver(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int active = 0;
        if (sd_bus_message_read(message, "b", &active) < 0) return 0;
        const auto& handlers = static_cast<Reader*>(userdata)->handlers;
        call(active ? handlers.screenLocked : handlers.screenUnlocked);
        return 0;
    }
};

SessionEvents::SessionEvents(std::string systemAddress, std::string sessionAddress)
    : systemAddress_(std::move(systemAddress)), sessionAddress_(std::move(sessionAddress)) {}

SessionEvents::~SessionEvents() = default;

// A later call returns the stored outcome and drops the handlers it was given.
SessionEvents::Started SessionEvents::start(Handlers handlers) {
    if (reader_) return started_;
    auto reader = std::make_shared<Reader>();
    reader->handlers = std::move(handlers);
    Started started;

    sd_bus* system = nullptr;
    // bus::open reports failure as a negative error number, which is stored made positive.
    if (const int result = bus::open(systemAddress_, bus::Kind::system, &system); result < 0) {
        started.systemBusError = -result;
    } else {
        reader->loop.add(system);
        // A null slot leaves the match owned by the bus itself, and the return value is not
        // checked here.
        sd_bus_add_match(system, nullptr,
                         "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                         "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
                         &Reader::onPrepareForSleep, reader.get());
        // Lock and Unlock are session signals, so they are subscribed only when logind names this
        // process's session; otherwise only the screen saver's ActiveChanged reports locking.
        if (const auto path = sessionPath(system)) {
            started.lockSession = true;
            // The rule is left open after member= so that each subscription below appends its own
            // quoted member name.
            const std::string rule = "type='signal',sender='org.freedesktop.login1',path='" + *path +
                                     "',interface='org.freedesktop.login1.Session',member=";
            sd_bus_add_match(system, nullptr, (rule + "'Lock'").c_str(), &Reader::onLock, reader.get());
            sd_bus_add_match(system, nullptr, (rule + "'Unlock'").c_str(), &Reader::onUnlock, reader.get());
        }
    }

    sd_bus* session = nullptr;
    if (const int result = bus::open(sessionAddress_, bus::Kind::user, &session); result < 0) {
        started.sessionBusError = -result;
    } else {
        reader->loop.add(session);
        // The same match is added for both object paths, so the signal is heard whichever of the
        // two the screen saver emits it from.
        for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
            const std::string rule = std::string("type='signal',sender='org.freedesktop.ScreenSaver',path='") + path +
                                     "',interface='org.freedesktop.ScreenSaver',member='ActiveChanged'";
            sd_bus_add_match(session, nullptr, rule.c_str(), &Reader::onScreenSaver, reader.get());
        }
    }

    // The loop's thread is started only after every match is in place, and reader_ is set only
    // after that, which also marks start as done.
    reader->loop.start();
    reader_ = std::move(reader);
    started_ = started;
    return started;
}

}  // namespace vividra::platform
