// The surface channel: the extension's table of surfaces and the agent's end.
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

namespace vividra::surfaces {
namespace {

// The logger is created on first use and never deleted, so a call made late in the process still
// finds it.
const platform::Logger& logger() {
    static const auto* logger = new platform::Logger("WallpaperExtensionKit", "Surfaces");
    return *logger;
}

// Gives nullopt both for a position past the end and for a value that is not an unsigned 32-bit
// number.
std::optional<std::uint32_t> unsignedAt(const kit::List& arguments, std::size_t position) {
    return position < arguments.size() ? arguments[position].asUnsigned32() : std::nullopt;
}

// A count or size that fits an int.
std::optional<int> intAt(const kit::List& arguments, std::size_t position) {
    // Values above INT_MAX are refused rather than wrapped. For example, 0x80000000 gives nullopt
    // and not a negative index.
    const auto value = unsignedAt(arguments, position);
    if (!value || *value > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(*value);
}

// Only a TransportError is swallowed; a failed send never throws into the table's code, which
// often holds its mutex.
void sendQuietly(const std::shared_ptr<kit::Connection>& connection, std::string_view selector, kit::List arguments) {
    try {
        connection->callOneWay(std::string(selector), std::move(arguments));
    } catch (const kit::TransportError& error) {
        // The connection is ending; its invalidation handler gives the buffers back.
        logger().notice(fmt::format("{} not sent: {}", selector, error.what()));
    }
}

}  // namespace

// The extension's side.

SurfaceChannels& SurfaceChannels::shared() {
    // The table is never destroyed, so connection handlers that capture `this` may run at any
    // time.
    static auto* channels = new SurfaceChannels;
    return *channels;
}

// Registers a new context under its id. Entries whose context is gone are purged on the way, and
// connections that have ended are collected to be released.
std::shared_ptr<RemoteContext> SurfaceChannels::makeContext(platform::Scheduler& scheduler,
                                                            const platform::Clock& clock,
                                                            std::optional<std::uint32_t> displayId) {
    auto context = RemoteContext::create(*this, scheduler, clock, displayId);
    std::vector<std::shared_ptr<kit::Connection>> ended;
    {
        std::lock_guard lock(mutex_);
        // Contexts that went without being invalidated.
        std::erase_if(surfaces_, [](const auto& entry) { return entry.second.context.expired(); });
        surfaces_[context->contextId()].context = context;
        // `ended` is destroyed when the function returns, after the lock is gone, so a
        // connection's last release never runs under the table's mutex.
        ended = takeEndedLocked();
    }
    return context;
}

void SurfaceChannels::accept(const std::shared_ptr<kit::Connection>& connection) {
    // Each handler holds the connection weakly. The connection's core stores the exported object,
    // so a strong capture would keep the connection alive through itself.
    std::weak_ptr<kit::Connection> weak = connection;
    // The raw pointer serves only as an identity key in ended(); it is never dereferenced.
    const kit::Connection* key = connection.get();
    connection->setExportedObject(
        [this, weak](kit::IncomingCall call, kit::Reply reply) {
            if (!call.oneWay) {
                reply.refuse("The surface channel takes one-way messages only.");
                return;
            }
            received(weak, call);
        },
        {});
    // When the connection ends, its queue runs ended(), which hands back what the agent held and
    // releases the connection there.
    connection->setInvalidationHandler([this, key] { ended(key); });
    std::vector<std::shared_ptr<kit::Connection>> ended;
    {
        std::lock_guard lock(mutex_);
        ended = takeEndedLocked();
        // Until it attaches, the only strong holder of the connection is held_.
        held_.push_back(connection);
    }
    // Resumed only after both handlers are set, because the queue runs nothing before resume().
    connection->resume();
}

void SurfaceChannels::received(const std::weak_ptr<kit::Connection>& weak, const kit::IncomingCall& call) {
    // The connection may already be released; in that case the message is dropped.
    const auto connection = weak.lock();
    if (!connection) return;
    std::vector<HandBack> handBacks;
    bool refuse = false;
    {
        std::lock_guard lock(mutex_);
        // This runs on the connection's own queue. Dropping the last holder here does not wait,
        // because invalidateAndWait returns at once on that thread. An attached surface takes over
        // the reference, and a refused connection is released on return.
        std::erase(held_, connection);
        // The surface this connection is already attached to, if any. It decides whether
        // returnBuffer is allowed and whether a second attach is refused.
        auto attached = std::find_if(surfaces_.begin(), surfaces_.end(),
                                     [&](const auto& entry) { return entry.second.connection == connection; });
        if (call.selector == surfaceMessages::attach) {
            const auto id = unsignedAt(call.arguments, 0);
            const auto found = id ? surfaces_.find(*id) : surfaces_.end();
            // An attach is refused in four cases: the connection is already attached, the id is
            // missing or unknown, the context has expired, or another live connection already
            // shows the surface.
            if (attached != surfaces_.end() || found == surfaces_.end() || found->second.context.expired() ||
                (found->second.connection && found->second.connection->isValid())) {
                // Not a surface of this process, a second attach, or one already shown.
                refuse = true;
            } else {
                Surface& surface = found->second;
                // The previous connection has ended but its invalidation handler has not run yet.
                // Its buffers come back now, and it moves to held_ so that ended() can later
                // release it on its own queue.
                if (surface.connection) {
                    // An ended connection whose end was not handled yet: what it held comes back.
                    for (const int index : surface.withAgent)
                        handBacks.push_back({surface.context, surface.generation, index});
                    surface.withAgent.clear();
                    held_.push_back(std::move(surface.connection));
                }
                surface.connection = connection;
                // The agent first receives the current buffer set (nothing if none exists yet),
                // then the waiting frame, so the frame names a buffer it has.
                sendBuffersLocked(surface, found->first);
                // The waiting frame now counts as held by the agent, so a returnBuffer for it will
                // be accepted.
                if (const auto latest = std::exchange(surface.latest, std::nullopt)) {
                    surface.withAgent.insert(*latest);
                    sendQuietly(connection, surfaceMessages::frame,
                                {kit::Value::unsigned32(found->first), kit::Value::unsigned32(surface.generation),
                                 kit::Value::unsigned32(static_cast<std::uint32_t>(*latest))});
                }
            }
        } else if (call.selector == surfaceMessages::returnBuffer && attached != surfaces_.end()) {
            Surface& surface = attached->second;
            const auto generation = unsignedAt(call.arguments, 0);
            const auto index = intAt(call.arguments, 1);
            // A hand-back counts only when the generation is current and the agent holds the
            // index. Because erase returns 1 only once, a duplicate return of the same buffer is
            // refused.
            if (generation && index && *generation == surface.generation && surface.withAgent.erase(*index) == 1) {
                handBacks.push_back({surface.context, *generation, *index});
            } else {
                // Not one of this surface's buffers the agent holds: nothing changes.
                ++refusedReturns_;
                // A refused return is counted and logged but does not end the connection.
                logger().error(fmt::format("surface {}: a buffer handed back that the agent does not hold",
                                           attached->first));
            }
        } else {
            // Any other selector, including returnBuffer before an attach, refuses the connection.
            refuse = true;
        }
    }
    // The connection is invalidated and the buffers are given back outside the mutex, because a
    // context may compose at once when it gets a buffer.
    if (refuse) {
        logger().error(fmt::format("surface channel: {} refused; the connection ends", call.selector));
        connection->invalidate();
    }
    giveBack(handBacks);
}

// Runs as a connection's invalidation handler on that connection's queue. Every reference the
// table holds to it is moved into `released`, which is destroyed here on the same queue after the
// lock is gone.
void SurfaceChannels::ended(const kit::Connection* connection) {
    std::vector<HandBack> handBacks;
    std::vector<std::shared_ptr<kit::Connection>> released;  // let go of on its own queue, unlocked
    {
        std::lock_guard lock(mutex_);
        for (auto& held : held_)
            if (held.get() == connection) released.push_back(std::move(held));
        // Removes the empty slots left by the moves above.
        std::erase(held_, nullptr);
        // A surface outlives its connection: it keeps its buffers and frames for the next agent
        // that attaches.
        for (auto& [id, surface] : surfaces_) {
            if (surface.connection.get() != connection) continue;
            // The surface outlives its connection: what the agent held comes back.
            for (const int index : surface.withAgent) handBacks.push_back({surface.context, surface.generation, index});
            surface.withAgent.clear();
            released.push_back(std::move(surface.connection));
        }
    }
    giveBack(handBacks);
}

// Replaces a context's buffer set. Descriptors are duplicated before the lock is taken, and a
// failed duplicate throws before anything in the table changes.
void SurfaceChannels::buffersCreated(std::uint32_t contextId, std::uint32_t generation, const PixelLayout& layout,
                                     const std::vector<int>& descriptors) {
    std::vector<kit::Descriptor> copies;
    for (const int descriptor : descriptors) {
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) throw SurfaceError(std::string("Cannot share a surface buffer: ") + std::strerror(errno));
        copies.push_back(kit::Descriptor::adopt(copy));
    }
    std::lock_guard lock(mutex_);
    // operator[] creates an entry for an unknown id, whose context pointer stays empty.
    Surface& surface = surfaces_[contextId];
    surface.generation = generation;
    surface.layout = layout;
    surface.buffers = std::move(copies);
    // A frame waiting from the old set would name a stale buffer, so it is dropped along with what
    // the agent held.
    surface.latest.reset();
    surface.withAgent.clear();  // the context no longer counts the earlier set
    // Without an agent, the set is sent later, when one attaches.
    if (surface.connection) sendBuffersLocked(surface, contextId);
}

// Frames from a stale generation or an unknown context are ignored.
void SurfaceChannels::frameReady(std::uint32_t contextId, std::uint32_t generation, int index) {
    std::vector<HandBack> handBacks;
    {
        std::lock_guard lock(mutex_);
        const auto found = surfaces_.find(contextId);
        if (found == surfaces_.end() || generation != found->second.generation) return;
        Surface& surface = found->second;
        if (surface.connection) {
            surface.withAgent.insert(index);
            sendQuietly(surface.connection, surfaceMessages::frame,
                        {kit::Value::unsigned32(contextId), kit::Value::unsigned32(generation),
                         kit::Value::unsigned32(static_cast<std::uint32_t>(index))});
        } else {
            // No agent yet: the newest frame waits for one, the one it replaces goes back.
            if (surface.latest && *surface.latest != index)
                handBacks.push_back({surface.context, generation, *surface.latest});
            surface.latest = index;
        }
    }
    giveBack(handBacks);
}

// The entry is removed first, so later frameReady or buffersCreated calls for this id find no
// connection.
void SurfaceChannels::invalidated(std::uint32_t contextId) {
    // The context calls this while it holds its composition lock, which the connection's
    // queue may need for a hand-back: the connection is ended here but let go of on its
    // own queue (or later), never waited for.
    std::shared_ptr<kit::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        const auto found = surfaces_.find(contextId);
        if (found == surfaces_.end()) return;
        connection = found->second.connection;
        // held_ keeps the connection until its end has been handled. This caller holds a lock that
        // the connection's queue may need, so the connection must not be released here.
        if (connection) held_.push_back(connection);
        surfaces_.erase(found);
    }
    if (connection) {
        sendQuietly(connection, surfaceMessages::invalidated, {kit::Value::unsigned32(contextId)});
        connection->invalidate();
    }
}

std::uint64_t SurfaceChannels::refusedReturns() const {
    std::lock_guard lock(mutex_);
    return refusedReturns_;
}

// Connections that ended and whose end was handled (or raced past): the caller lets go of
// them outside the lock.
std::vector<std::shared_ptr<kit::Connection>> SurfaceChannels::takeEndedLocked() {
    // Keeps the connections that are still valid. The rest are moved out for the caller to release
    // after it unlocks.
    std::vector<std::shared_ptr<kit::Connection>> ended;
    for (auto& held : held_)
        if (!held->isValid()) ended.push_back(std::move(held));
    std::erase(held_, nullptr);
    return ended;
}

// Sends nothing before the context has made its first set. Descriptors are passed as
// kit::Value::descriptor in a list after the five numbers.
void SurfaceChannels::sendBuffersLocked(Surface& surface, std::uint32_t contextId) {
    if (surface.buffers.empty()) return;
    kit::List descriptors;
    for (const auto& buffer : surface.buffers) descriptors.push_back(kit::Value::descriptor(buffer));
    sendQuietly(surface.connection, surfaceMessages::buffers,
                {kit::Value::unsigned32(contextId), kit::Value::unsigned32(surface.generation),
                 kit::Value::unsigned32(static_cast<std::uint32_t>(surface.layout.width)),
                 kit::Value::unsigned32(static_cast<std::uint32_t>(surface.layout.height)),
                 kit::Value::unsigned32(static_cast<std::uint32_t>(surface.layout.stride)),
                 kit::Value::list(std::move(descriptors))});
}

// Outside the table's lock: a context given a buffer back may compose at once.
void SurfaceChannels::giveBack(const std::vector<HandBack>& handBacks) {
    // A context that is already gone is skipped, and its hand-back is dropped.
    for (const auto& handBack : handBacks)
        if (const auto context = handBack.context.lock()) context->bufferReturned(handBack.generation, handBack.index);
}

// The agent's end.

std::shared_ptr<SurfaceClient> SurfaceClient::open(platform::FileDescriptor socket, std::uint32_t contextId,
                                                   SurfacePresenter& presenter) {
    auto connection = kit::Connection::open(
        std::move(socket), kit::ConnectionOptions{{std::string(surfacePresenterProtocolName)}, "surface", {}, {}});
    // Built with new because the constructor is private, so make_shared cannot reach it.
    std::shared_ptr<SurfaceClient> client(new SurfaceClient(contextId, presenter, std::move(connection)));
    // The handlers hold the client by address, never as an owner: only the client's owner
    // ends it, and its destructor waits until the queue ran its last handler.
    SurfaceClient* self = client.get();
    client->connection_->setExportedObject(
        [self](kit::IncomingCall call, kit::Reply reply) {
            if (!call.oneWay) {
                reply.refuse("The surface channel takes one-way messages only.");
                return;
            }
            // Runs on the connection's queue, so received() never runs twice at once.
            self->received(call);
        },
        {});
    client->connection_->setInvalidationHandler([self] { self->presenter_.invalidated(self->contextId_); });
    // Resumed after both handlers are set, so the first message the extension sends finds them.
    client->connection_->resume();
    // Throws TransportError if the connection has already ended; the client is then not returned.
    client->connection_->callOneWay(std::string(surfaceMessages::attach), {kit::Value::unsigned32(contextId)});
    return client;
}

SurfaceClient::~SurfaceClient() {
    // Once the queue ran its last handler nothing touches the client or the presenter.
    connection_->invalidateAndWait();
    // Called only after the queue has stopped, so it cannot run at the same time as a presenter
    // call from the connection.
    presenter_.invalidated(contextId_);
}

void SurfaceClient::handBack(std::uint32_t generation, int index) {
    // If the connection has ended, the hand-back is only logged; the extension gets the buffers
    // back from its own end handling.
    sendQuietly(connection_, surfaceMessages::returnBuffer,
                {kit::Value::unsigned32(generation), kit::Value::unsigned32(static_cast<std::uint32_t>(index))});
}

bool SurfaceClient::isConnected() const {
    return connection_->isValid();
}

std::uint64_t SurfaceClient::refusedMessages() const {
    return refused_.load();
}

void SurfaceClient::received(const kit::IncomingCall& call) {
    const kit::List& arguments = call.arguments;
    const auto id = unsignedAt(arguments, 0);
    // A missing id also ends the connection, because nullopt never equals contextId_.
    bool ends = id != contextId_;  // a message about another surface
    if (!ends && call.selector == surfaceMessages::buffers) {
        const auto generation = unsignedAt(arguments, 1);
        // Width, height or stride values that are missing or too large become 0, and the presenter
        // sees them as given.
        const PixelLayout layout{intAt(arguments, 2).value_or(0), intAt(arguments, 3).value_or(0),
                                 intAt(arguments, 4).value_or(0)};
        const kit::List* files = arguments.size() > 5 ? arguments[5].asList() : nullptr;
        std::vector<int> descriptors;
        if (files)
            for (const auto& file : *files)
                descriptors.push_back(file.asDescriptor() ? file.asDescriptor()->get() : -1);
        try {
            // Thrown inside the try, so a malformed message ends the connection just as a
            // presenter refusal does.
            if (!generation || !files || std::ranges::count(descriptors, -1) > 0)
                throw SurfaceError("The surface's buffers are malformed.");
            presenter_.buffersArrived(contextId_, *generation, layout, descriptors);
        } catch (const SurfaceError& error) {
            logger().error(fmt::format("surface {}: buffers refused: {}", contextId_, error.what()));
            ends = true;
        }
    } else if (!ends && call.selector == surfaceMessages::frame) {
        const auto generation = unsignedAt(arguments, 1);
        const auto index = intAt(arguments, 2);
        // A refused frame is counted and logged; the connection goes on.
        if (!generation || !index || !presenter_.frameArrived(contextId_, *generation, *index)) {
            ++refused_;
            logger().error(fmt::format("surface {}: a frame naming no buffer it may show", contextId_));
        }
    } else if (!ends && call.selector == surfaceMessages::invalidated) {
        // The extension's own end is not counted as refused (see below).
        ends = true;
    } else {
        // An unknown selector ends the connection.
        ends = true;
    }
    if (ends) {
        if (call.selector != surfaceMessages::invalidated) ++refused_;
        connection_->invalidate();
    }
}

}  // namespace vividra::surfaces
