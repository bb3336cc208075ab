// The engine's system events from the platform's D-Bus readers, handed to the main thread.
#include "Skyloom/Platform/SystemEvents.hpp"

#include "Platform/Power/LowPowerMode.hpp"
#include "Platform/Power/SessionEvents.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::platform {

// Held behind a pointer so that the destructor can stop both readers, and their threads, before
// any other member goes.
struct LinuxSystemEvents::Readers {
    SessionEvents session;
    PowerProfilesLowPowerMode profiles;

    // Empty addresses pass through as empty strings, leaving the choice of the default buses to
    // the readers.
    Readers(const QString& systemBus, const QString& sessionBus)
        : session(systemBus.toStdString(), sessionBus.toStdString()), profiles(systemBus.toStdString()) {}
};

LinuxSystemEvents::LinuxSystemEvents(const QString& systemBus, const QString& sessionBus)
    : readers_(std::make_unique<Readers>(systemBus, sessionBus)) {
    const auto& log = Diagnostics::desktop();
    // These callbacks run on the reader's thread; each only queues the matching handler for the
    // creating thread.
    const SessionEvents::Started started = readers_->session.start({
        .willSleep = [this] { deliver(&Handlers::willSleep); },
        .didWake = [this] { deliver(&Handlers::didWake); },
        .screenLocked = [this] { deliver(&Handlers::screenLocked); },
        .screenUnlocked = [this] { deliver(&Handlers::screenUnlocked); },
    });
    // Without the system bus, power profiles are neither observed nor read, so lowPowerMode stays
    // false.
    if (started.systemBusError != 0) {
        log.notice("the system bus is not available: sleep, the session lock and Low Power Mode are not followed");
    } else {
        if (!started.lockSession) log.notice("no logind session: the screen lock is followed through the screen saver only");
        // Followed before the first read, so that no change falls between the two.
        PowerProfilesLowPowerMode& profiles = readers_->profiles;
        // The exchange reports only a real change: with false stored, reading true delivers an
        // event, and a second announcement that still reads true delivers none; a failed read
        // counts as false.
        profiles.observe([this, &profiles] {
            const bool now = profiles.read().value_or(false);
            if (lowPower_.exchange(now) != now) deliver(&Handlers::powerStateChanged);
        });
        const auto saving = profiles.read();
        if (!saving) log.notice("power-profiles-daemon is not available: Low Power Mode stays off");
        // The first value is only stored, never delivered as a change.
        lowPower_.store(saving.value_or(false));
    }
    if (started.sessionBusError != 0) log.notice("the session bus is not available: the screen saver is not followed");
}

LinuxSystemEvents::~LinuxSystemEvents() {
    // The readers go before receiver_ and handlers_, so no reader thread can queue onto a receiver
    // being destroyed.
    readers_.reset();  // their threads end here: nothing is queued for the receiver after
}

// The handler is looked up when the queued call runs, not when the event is heard, so a set
// installed in between is the one called.
void LinuxSystemEvents::deliver(std::function<void()> Handlers::*handler) {
    QMetaObject::invokeMethod(
        &receiver_,
        [this, handler] {
            // A copy: the handler may install another set.
            if (const auto installed = handlers_.*handler) installed();
        },
        Qt::QueuedConnection);
}

// handlers_ is read only by the queued calls, which run on receiver_'s thread.
void LinuxSystemEvents::install(Handlers handlers) {
    handlers_ = std::move(handlers);
}

// Atomic because the reader's thread writes it while other threads read it.
bool LinuxSystemEvents::lowPowerMode() const {
    return lowPower_.load();
}

}  // namespace vividra::platform
