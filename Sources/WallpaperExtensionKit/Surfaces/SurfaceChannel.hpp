#pragma once
// The surface channel between an extension's remote contexts and the agent that shows
// them: one connection of its own per surface (surfaces outlive the agent's other
// connections). The agent connects to the extension's socket, names the context it wants
// to show, then receives that context's buffers once (their descriptors passed along),
// frame messages naming a buffer, and hands each buffer back when another replaced it.
// Each side checks what the other sends.
//
//     extension:  auto context = surfaces::SurfaceChannels::shared().makeContext(scheduler, clock);
//     agent:      auto client = surfaces::SurfaceClient::open(agent.openSocket(), contextId, presenter);
//                 the presenter's hand-back → client->handBack(generation, index)

#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "Platform/FileSystem/FileDescriptor.hpp"
#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"
#include "WallpaperExtensionKit/Transport/Connection.hpp"

namespace vividra::surfaces {

// What the extension serves on a surface connection, and what the agent serves there.
inline constexpr std::string_view surfaceSourceProtocolName = "WallpaperSurfaceSource";
inline constexpr std::string_view surfacePresenterProtocolName = "WallpaperSurfacePresenter";

// The messages (one-way calls). Agent → extension: "attachSurface:" [context id],
// "returnBuffer:" [generation, index]. Extension → agent: "surfaceBuffers:" [context id,
// generation, width, height, stride, descriptors…], "surfaceFrame:" [context id,
// generation, index], "surfaceInvalidated:" [context id].
namespace surfaceMessages {
inline constexpr std::string_view attach = "attachSurface:";
inline constexpr std::string_view returnBuffer = "returnBuffer:";
inline constexpr std::string_view buffers = "surfaceBuffers:";
inline constexpr std::string_view frame = "surfaceFrame:";
inline constexpr std::string_view invalidated = "surfaceInvalidated:";
}  // namespace surfaceMessages

// The extension's side: the sink of every remote context the process makes, holding each
// context's current buffers until an agent attaches, and forwarding them, its frames and
// its end over that context's surface connection.
class SurfaceChannels final : public SurfaceSink {
public:
    static SurfaceChannels& shared();

    // A context whose frames go through this table. The scheduler and clock must outlive it.
    std::shared_ptr<RemoteContext> makeContext(platform::Scheduler& scheduler, const platform::Clock& clock,
                                               std::optional<std::uint32_t> displayId = std::nullopt);
    // Takes a connection whose peer serves the presenter's protocol (the runtime routes
    // such connections here): configures and resumes it. Its first message must attach
    // it to a context of this process, else it ends.
    void accept(const std::shared_ptr<kit::Connection>& connection);

    void buffersCreated(std::uint32_t contextId, std::uint32_t generation, const PixelLayout& layout,
                        const std::vector<int>& descriptors) override;
    void frameReady(std::uint32_t contextId, std::uint32_t generation, int index) override;
    void invalidated(std::uint32_t contextId) override;

    // Hand-backs refused so far (not one of the surface's buffers, or not with the agent).
    std::uint64_t refusedReturns() const;

private:
    struct Surface {
        std::weak_ptr<RemoteContext> context;
        std::uint32_t generation = 0;
        PixelLayout layout;
        std::vector<kit::Descriptor> buffers;
        // The newest frame while no agent is attached: shown to the agent when it attaches.
        std::optional<int> latest;
        std::shared_ptr<kit::Connection> connection;
        std::set<int> withAgent;  // indexes of the current set the agent holds
    };
    struct HandBack {
        std::weak_ptr<RemoteContext> context;
        std::uint32_t generation;
        int index;
    };

    void received(const std::weak_ptr<kit::Connection>& connection, const kit::IncomingCall& call);
    void ended(const kit::Connection* connection);
    std::vector<std::shared_ptr<kit::Connection>> takeEndedLocked();
    static void sendBuffersLocked(Surface& surface, std::uint32_t contextId);
    static void giveBack(const std::vector<HandBack>& handBacks);

    mutable std::mutex mutex_;
    std::map<std::uint32_t, Surface> surfaces_;
    // Connections not attached yet, and ended ones until their end was handled: a
    // connection's last holder waits for its queue, so the table lets go of one only on
    // that queue or once it has ended, never while a caller may hold a lock the queue needs.
    std::vector<std::shared_ptr<kit::Connection>> held_;
    std::uint64_t refusedReturns_ = 0;
};

// What the agent's end hands what it receives to (the presenter). `buffersArrived` throws
// SurfaceError for buffers it refuses; `frameArrived` is false for a frame it refuses.
class SurfacePresenter {
public:
    virtual ~SurfacePresenter() = default;
    virtual void buffersArrived(std::uint32_t contextId, std::uint32_t generation, const PixelLayout& layout,
                                const std::vector<int>& descriptors) = 0;
    virtual bool frameArrived(std::uint32_t contextId, std::uint32_t generation, int index) = 0;
    virtual void invalidated(std::uint32_t contextId) = 0;
};

// The agent's end of one surface connection. Messages about another context, malformed
// ones and buffers the presenter refuses end the connection.
class SurfaceClient {
public:
    // Opens the agent's end on a socket connected to the extension and attaches to
    // `contextId`; the presenter must outlive the client. Throws kit::TransportError when
    // the extension cannot be reached.
    static std::shared_ptr<SurfaceClient> open(platform::FileDescriptor socket, std::uint32_t contextId,
                                               SurfacePresenter& presenter);
    // Ends the connection, waits until its queue ran its last handler (so the presenter may
    // go right after), and the presenter lets go of the surface. Destroy it off that queue
    // (never from a presenter call) and outside any lock the presenter's calls take.
    ~SurfaceClient();
    SurfaceClient(const SurfaceClient&) = delete;
    SurfaceClient& operator=(const SurfaceClient&) = delete;

    std::uint32_t contextId() const { return contextId_; }
    // Hands buffer `index` of set `generation` back to the extension. Any thread.
    void handBack(std::uint32_t generation, int index);
    bool isConnected() const;
    std::uint64_t refusedMessages() const;

private:
    SurfaceClient(std::uint32_t contextId, SurfacePresenter& presenter, std::shared_ptr<kit::Connection> connection)
        : contextId_(contextId), presenter_(presenter), connection_(std::move(connection)) {}
    void received(const kit::IncomingCall& call);

    const std::uint32_t contextId_;
    SurfacePresenter& presenter_;
    const std::shared_ptr<kit::Connection> connection_;
    std::atomic<std::uint64_t> refused_{0};
};

}  // namespace vividra::surfaces
