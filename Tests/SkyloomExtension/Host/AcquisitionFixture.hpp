#pragma once
// What the surface request tests share: the request tests' fixture (registry, library,
// preferences, managed desktop, shuffle controller), with teardowns, the framework's classes, remote contexts whose composed frames are read as the agent would see them, and
// a handler exported on the extension's end of a socket pair whose other end is the fake
// agent's session.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "SkyloomExtension/Host/HandlerFixture.hpp"
#include "SkyloomExtension/Host/SurfaceAcquisition.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"
#include "SkyloomExtension/State/SurfaceTeardown.hpp"
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"

namespace vividra::extension::acquisitionTest {

namespace fs = std::filesystem;

// The remote contexts of a test: each composed frame's middle pixel is kept, then the
// buffer goes back at once, as the agent's presenter would hand it back.
class ContextFrames final : public surfaces::SurfaceSink {
public:
    std::shared_ptr<RemoteContext> make(platform::Scheduler& scheduler, const platform::Clock& clock,
                                        std::optional<std::uint32_t> displayId) {
        auto context = RemoteContext::create(*this, scheduler, clock, displayId);
        std::lock_guard lock(mutex_);
        contexts_[context->contextId()] = context;
        displayIds_[context->contextId()] = displayId;
        return context;
    }
    void buffersCreated(std::uint32_t id, std::uint32_t, const surfaces::PixelLayout& layout,
                        const std::vector<int>&) override {
        std::lock_guard lock(mutex_);
        layouts_[id] = layout;
    }
    void frameReady(std::uint32_t id, std::uint32_t generation, int index) override {
        std::shared_ptr<RemoteContext> context;
        {
            std::lock_guard lock(mutex_);
            context = contexts_[id].lock();
            const surfaces::PixelLayout& layout = layouts_[id];
            if (context && context->buffer(index)) {
                const std::uint8_t* at = context->buffer(index)->pixels() +
                                         static_cast<std::size_t>(layout.height / 2) * layout.stride + layout.width / 2 * 4;
                middle_[id] = static_cast<std::uint32_t>(at[3]) << 24 | at[2] << 16 | at[1] << 8 | at[0];
            }
        }
        if (context) context->bufferReturned(generation, index);
    }
    void invalidated(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        invalidated_.push_back(id);
    }

    // The middle pixel of the context's latest frame as 0xAARRGGBB; none before a frame.
    std::optional<std::uint32_t> middle(std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        const auto found = middle_.find(id);
        return found == middle_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::uint32_t> displayIdOf(std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        return displayIds_.at(id);
    }
    std::vector<std::uint32_t> invalidated() const {
        std::lock_guard lock(mutex_);
        return invalidated_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::weak_ptr<RemoteContext>> contexts_;
    std::map<std::uint32_t, std::optional<std::uint32_t>> displayIds_;
    std::map<std::uint32_t, surfaces::PixelLayout> layouts_;
    std::map<std::uint32_t, std::uint32_t> middle_;
    std::vector<std::uint32_t> invalidated_;
};

// Whether a pixel is within 40 of a colour in each component (H.264 moves colours a little).
inline bool near(std::optional<std::uint32_t> pixel, std::uint32_t colour) {
    if (!pixel) return false;
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>(*pixel >> shift & 0xFF) - static_cast<int>(colour >> shift & 0xFF)) > 40)
            return false;
    }
    return true;
}

// The agent's connections: the request tests' link, with the agent's proxy set as the
// connection set-up sets it.
using handlerTest::Link;
inline std::unique_ptr<Link> linkWithProxy(std::shared_ptr<WallpaperXPCHandler> handler) {
    auto link = std::make_unique<Link>(std::move(handler));
    link->handler->setAgentProxy(kit::AgentProxy::of(link->extensionEnd));
    return link;
}

// The object of a reply (object, error), or none.
inline std::optional<kit::Value> replyObject(const kit::CallResult& result) {
    if (!result.ok() || result.arguments().empty() || !result.arguments()[0].asOptional()) return std::nullopt;
    const auto& wrapped = result.arguments()[0].asOptional()->wrapped;
    return wrapped ? std::optional(**wrapped) : std::nullopt;
}
// The error of a reply (object, error) or (error), or none.
inline std::optional<kit::Error> replyError(const kit::CallResult& result) {
    if (!result.ok() || result.arguments().empty()) return std::nullopt;
    const kit::Value& last = result.arguments().back();
    if (!last.asOptional() || !last.asOptional()->wrapped) return std::nullopt;
    const kit::Error* error = (*last.asOptional()->wrapped)->asError();
    return error ? std::optional(*error) : std::nullopt;
}
// The context id a remote-context object carries in its "box"; 0 without one.
inline std::uint32_t contextIdOf(const std::optional<kit::Value>& object) {
    if (!object || !object->asObject() || !object->asObject()->field("box")) return 0;
    return object->asObject()->field("box")->asUnsigned32().value_or(0);
}

class AcquisitionFixture : public handlerTest::HandlerFixture {
protected:
    AcquisitionFixture() {
        fs::create_directories(cacheFolder);
        link = linkWithProxy(makeHandler(acquisition));
    }
    ~AcquisitionFixture() override {
        link.reset();
        lifecycle.sync([] {});
        // Creations under way end (their threads are joined) before the renderers are stopped.
        creations.reset();
        state.forEachRenderer([](const std::shared_ptr<VideoRenderer>& renderer) { renderer->stop(); });
        // The contexts draw into `frames`, which goes before the registry.
        state.forContexts([](const ActiveWallpaper& wallpaper) { invalidateRemoteContext(wallpaper.caContext); });
    }

    AcquisitionEnvironment acquisitionEnvironment() {
        return {.state = &state,
                .shuffle = shuffle.get(),
                .desktop = &desktop,
                .teardown = &teardown,
                .prefs = &prefs,
                .content = {.lookup = lookupSources(),
                            .cache = {.state = &state, .cacheRoot = cacheRoot.path(), .clock = &clock, .log = &log},
                            .documents = documents.path(),
                            .pool = &stillWrites},
                .objects = objects,
                .variantSources = {&state, &prefs, monitor.get(), &library},
                .makeContext = [this](std::optional<std::uint32_t> displayId) {
                    return frames.make(scheduler, clock, displayId);
                },
                .scheduler = &scheduler,
                .clock = &clock,
                .pool = creations.get(),
                .recomputePolicy = [this] { recompute(); },
                .log = &log};
    }
    VideoLookupSources lookupSources() {
        return {.resolveChoice = [this](const std::optional<std::string>& choice) { return desktop.resolve(choice, std::nullopt); },
                .library = &library,
                .state = &state,
                .bundleResources = documents / "Resources"};
    }
    // A handler on the request tests' environment with the surface requests' objects.
    std::shared_ptr<WallpaperXPCHandler> makeHandler(SurfaceAcquisition& with) {
        HandlerEnvironment handlerEnvironment = environment();
        handlerEnvironment.acquisition = &with;
        handlerEnvironment.teardown = &teardown;
        handlerEnvironment.library = &library;
        handlerEnvironment.objects = &objects;
        return WallpaperXPCHandler::make(handlerEnvironment);
    }

    // A creation request for `choice` on `display` (32 x 18 points at scale 2), handing over
    // the test's cache folder.
    kit::agentRequests::Creation creation(std::optional<std::string> choice, std::optional<std::uint32_t> display) {
        kit::agentRequests::Creation request;
        request.configuration = choice;
        request.describedIdentifier = choice;
        request.destination = kit::agentRequests::Destination{{32, 18}, 2.0, display};
        request.cacheDirectory = kit::Url::fileURL(cacheFolder.string(), true);
        return request;
    }
    // The reply, once the body (which goes on after replying) has ended.
    kit::CallResult acquire(const kit::Uuid& surface, const kit::agentRequests::Creation& request, Link* on = nullptr) {
        auto result = (on ? on : link.get())
                          ->agent->call("acquireWithId:request:reply:",
                                        {kit::agentRequests::surfaceID(surface), kit::agentRequests::creationRequest(request)});
        lifecycle.sync([] {});
        return result;
    }
    std::shared_ptr<VideoRenderer> rendererOf(const DisplayKey& key) {
        std::shared_ptr<VideoRenderer> renderer;
        test::eventually([&] {
            const auto wallpaper = state.context(key);
            renderer = wallpaper ? wallpaper->renderer : nullptr;
            return renderer != nullptr;
        });
        return renderer;
    }
    // Waits until every still write asked for so far has ended.
    void drainStillWrites() {
        std::promise<void> done;
        stillWrites.run([&] { done.set_value(); });
        done.get_future().wait();
    }
    // A library video of one colour, 64 x 36, 2 s.
    std::string addColourVideo(const std::string& colour) {
        const auto file = test::mediaFolder() / ("acquire-" + colour + ".mp4");
        if (!fs::exists(file)) test::makeVideo(file, {.width = 64, .height = 36, .seconds = 2.0, .colour = colour});
        return library.addVideo(file, colour).value();
    }

    static kit::Uuid uuid(int n) { return *kit::Uuid::parse(fmt::format("5A1F0000-0000-4000-8000-{:012X}", n)); }

    test::TempDir cacheRoot;
    fs::path cacheFolder = cacheRoot / "vov.azizid.Adarevo.extension";
    kit::ClassRegistry classes{{{"WallpaperRemoteContextXPC", 16, {{"box", 8, kit::FieldKind::unsigned32}}},
                                {"WallpaperSnapshotXPC", 16, {{"surface", 8, kit::FieldKind::reference}}}}};
    ContextFrames frames;
    SurfaceTeardown teardown{lifecycle, state, {}, log};
    RemoteObjectSources objects{&classes, lookupSources(), &log};
    // The renderer creations, ended before the surfaces go; the still writes, one at a time.
    std::unique_ptr<WorkerPool> creations = std::make_unique<WorkerPool>(2);
    WorkerPool stillWrites{1};
    SurfaceAcquisition acquisition{acquisitionEnvironment()};
    std::unique_ptr<Link> link;
};

}  // namespace vividra::extension::acquisitionTest
