// A small extension on the kit's runtime for the fake agent's tests. Per connection:
// acquire answers with a remote context (box 7) made through the class registry; update
// forgets to answer; invalidate answers twice; selected-choices-changed asks the agent
// to invalidate its snapshots and replies with the agent's error; the debug request
// answers with what the extension sees of its peer and of its framework; every other
// operation answers empty.
//
// Started as `KitTestExtension --surfaces CLIP`, acquire makes a real remote context
// (shown through the surface channel) of 640×360 filled with a red still, and skipping
// shuffled content plays CLIP over it on the real clock.

#include <fmt/format.h>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"
#include "WallpaperExtensionKit/Runtime/ExtensionRuntime.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"

#include <cstring>
#include <mutex>

namespace {

using namespace vividra;
using namespace vividra::kit;

// The surfaces of `--surfaces`: one stage per process, a red still, then the clip.
class Stage {
public:
    // Only the clip path is kept here. Nothing is opened until playClip runs, so a bad path shows
    // up only at the first skip, not at startup.
    explicit Stage(std::string clip) : clip_(std::move(clip)) {}

    // Each acquire gets a new remote context from the process-wide channel table. Its root layer
    // is 640×360 with a 16×9 red image scaled to fill. The context is also kept in surfaces_, so
    // the Stage holds a reference to every context it made.
    std::shared_ptr<surfaces::RemoteContext> makeSurface() {
        std::lock_guard lock(mutex_);
        auto context = surfaces::SurfaceChannels::shared().makeContext(scheduler_, clock_);
        auto root = layers::Layer::make();
        root->setFrame({{0, 0}, {640, 360}});
        root->setContents(media::Image::filled(16, 9, 1.0, 0.0, 0.0));
        root->setContentsGravity(layers::Gravity::resizeAspectFill);
        context->setLayer(root);
        // Committing the layer tree here lets the red still be composed before the context id is
        // returned to acquire.
        layers::transaction::flush();
        surfaces_.push_back({context, root});
        return context;
    }

    // Runs at most once: it returns early if a display already exists or no surface has been made
    // yet. A skip before any acquire does nothing, and later skips do not restart the clip.
    void playClip() {
        std::lock_guard lock(mutex_);
        if (display_ || surfaces_.empty()) return;
        asset_ = std::make_unique<media::MediaAsset>(clip_);
        reader_ = std::make_unique<media::PacketReader>(*asset_, asset_->requireFirstVideoTrack());
        reader_->startReading();
        // The timebase runs on the real clock. Its rate is set to 1.0 only at the end, after the
        // display, layer and feeding callback are all in place.
        timebase_ = std::make_shared<media::Timebase>(clock_);
        display_ = media::SampleBufferDisplay::create(scheduler_);
        display_->setControlTimebase(timebase_);
        auto video = layers::Layer::make();
        video->setFrame({{0, 0}, {640, 360}});
        video->setVideoDisplay(display_, layers::Gravity::resizeAspectFill);
        // back() is the most recently made surface, so the clip plays over the last acquired
        // context only.
        surfaces_.back().root->addSublayer(video);
        layers::transaction::flush();
        // The first callback posts every block the display hands over to feeding_ with zero delay,
        // so feed() runs on the feeding thread rather than on scheduler_.
        display_->requestMediaDataWhenReady(
            [this](std::function<void()> block) { feeding_.schedule(std::chrono::nanoseconds(0), std::move(block)); },
            [this] { feed(); });
        timebase_->setRate(1.0);
    }

private:
    struct Surface {
        std::shared_ptr<surfaces::RemoteContext> context;
        std::shared_ptr<layers::Layer> root;
    };

    // On the feeding thread: samples while the display takes them, until the clip ends.
    void feed() {
        // The loop stops either when the display takes no more or when the reader returns nothing,
        // which happens at the end of the clip.
        while (display_->isReadyForMoreMediaData())
            if (auto sample = reader_->copyNextSampleBuffer()) display_->enqueue(std::move(*sample));
            else break;
    }

    // Guards surfaces_ and the playback members against makeSurface and playClip being called from
    // different handler calls.
    std::mutex mutex_;
    const std::string clip_;
    platform::SystemClock clock_;
    platform::ThreadScheduler scheduler_;
    // A second scheduler, so reading samples does not run on the thread that serves the contexts
    // and the display.
    platform::ThreadScheduler feeding_;
    std::vector<Surface> surfaces_;
    std::unique_ptr<media::MediaAsset> asset_;
    std::unique_ptr<media::PacketReader> reader_;
    std::shared_ptr<media::Timebase> timebase_;
    std::shared_ptr<media::SampleBufferDisplay> display_;
};

// Set by main only under --surfaces and cleared after the runtime returns. Handlers check it to
// choose between a real surface and the fixed box 7.
Stage* stage = nullptr;

class Handler final : public WallpaperExtensionXPCProtocol {
public:
    Handler(std::optional<PeerCredentials> peer, std::shared_ptr<AgentProxy> agent)
        : peer_(std::move(peer)), agent_(std::move(agent)) {}

    // Builds a raw instance of the remote-context class found in this executable's registry and
    // writes box at that class's box offset, or at 8 if the class has no such variable. A missing
    // class, or an instance too small for four bytes there, is answered with error 3. Without a
    // stage, the reply carries box 7.
    void acquire(Object, Object, ObjectReply reply) override {
        const ClassInfo* cls = ClassRegistry::forRunningExecutable().lookUpClass("WallpaperRemoteContextXPC");
        std::optional<RawInstance> instance = cls ? RawInstance::create(*cls) : std::nullopt;
        const std::uint32_t box = stage ? stage->makeSurface()->contextId() : 7;
        if (!instance || !instance->writeUnsigned32(cls->instanceVariableOffset("box").value_or(8), box)) {
            reply(std::nullopt, Error{"SkyloomExtension", 3, std::nullopt});
            return;
        }
        reply(instance->toValue());
    }
    // The reply is dropped without ever being called, so this call gets no answer at all.
    void update(Object, Object, ErrorReply) override {}  // forgets
    // The reply is called twice: first with success, then with error 99.
    void invalidate(Object, ErrorReply reply) override {
        reply();
        reply(Error{"SkyloomExtension", 99, "second answer"});
    }
    // With no agent proxy, error 98 is sent at once. Otherwise the agent's invalidateSnapshots
    // result, error or none, becomes this call's reply; the lambda holds its own copy of reply
    // until then.
    void selectedChoicesDidChange(Object, ErrorReply reply) override {
        if (!agent_) return reply(Error{"SkyloomExtension", 98, "no agent proxy"});
        agent_->invalidateSnapshots([reply](std::optional<Error> error) { reply(std::move(error)); });
    }
    // Collects the framework classes this executable's registry cannot find, separated by commas.
    // For example, if A and B are missing the result is "A,B", and it is empty when none are
    // missing.
    void handleDebugRequest(Object, ObjectReply reply) override {
        std::string missing;
        for (const std::string_view name : frameworkClassNames) {
            if (ClassRegistry::forRunningExecutable().lookUpClass(name) == nullptr) {
                missing += (missing.empty() ? "" : ",") + std::string(name);
            }
        }
        const std::string description =
            peer_ ? fmt::format("peer pid={} executable={} missing={}", peer_->pid, peer_->executable.string(), missing)
                  : "no peer";
        // Answered as an instance of WallpaperDebugResponseXPC that carries the description text.
        reply(Value::object(kit::Object{ObjectStyle::classInstance, "WallpaperDebugResponseXPC", description, {}}));
    }
    void snapshot(Object, ObjectReply reply) override { reply(std::nullopt); }
    void provideSettingsViewModels(Object, ObjectReply reply) override { reply(std::nullopt); }
    void addChoiceRequest(Object, Object, ObjectReply reply) override { reply(std::nullopt); }
    void removeChoiceRequest(Object, ErrorReply reply) override { reply(); }
    void invokeContextMenuAction(Object, Object, ErrorReply reply) override { reply(); }
    // Every choice is reported as downloaded.
    void isChoiceDownloaded(Object, BooleanReply reply) override { reply(true); }
    void download(Object, ErrorReply reply) override { reply(); }
    void pauseDownload(Object, ErrorReply reply) override { reply(); }
    void cancelDownload(Object, ErrorReply reply) override { reply(); }
    void resumeDownload(Object, ErrorReply reply) override { reply(); }
    void removeDownload(Object, ErrorReply reply) override { reply(); }
    void migrateSelectedChoice(Object, ObjectReply reply) override { reply(std::nullopt); }
    void migrate(Object, Object, ErrorReply reply) override { reply(); }
    // Starts the clip only when a stage exists, and answers success either way.
    void skipShuffledContent(Object, ErrorReply reply) override {
        if (stage) stage->playClip();
        reply();
    }
    // Reports false even though skipping is handled above.
    void canSkipShuffledContent(Object, BooleanReply reply) override { reply(false); }
    void handleNotification(Object, ErrorReply reply) override { reply(); }

private:
    // Empty when the connection gave no peer credentials; the debug request then answers "no
    // peer".
    std::optional<PeerCredentials> peer_;
    std::shared_ptr<AgentProxy> agent_;
};

class TestExtension final : public ExtensionPrincipal {
public:
    bool accept(const std::shared_ptr<Connection>& connection) override {
        // One handler per connection, holding that connection's peer credentials and agent proxy.
        auto handler = std::make_shared<Handler>(connection->peerCredentials(), AgentProxy::of(connection));
        // The allowed set is computed on every accept from the classes this executable's registry
        // finds, and is passed together with the dispatcher to setExportedObject.
        const auto allowed = allowedClassSet(
            [](std::string_view name) { return ClassRegistry::forRunningExecutable().lookUpClass(name) != nullptr; });
        // The connection keeps the handler alive through its exported object.
        connection->setExportedObject(
            [handler](IncomingCall call, Reply reply) { dispatch(*handler, std::move(call), std::move(reply)); },
            allowed);
        // The connection is resumed only after the exported object and its allowed set are in
        // place.
        connection->resume();
        return true;
    }
    // The test extension checks no caller.
    bool acceptSurfaceChannel(const Connection&) override { return true; }
};

}  // namespace

// Only the exact form "--surfaces CLIP" creates a Stage. Any other arguments run the plain
// handlers with box 7.
int main(int argc, char** argv) {
    std::unique_ptr<Stage> surfaces;
    if (argc == 3 && std::strcmp(argv[1], "--surfaces") == 0) {
        surfaces = std::make_unique<Stage>(argv[2]);
        stage = surfaces.get();
    }
    // The surfaces pointer outlives this call, so the global stage stays valid for as long as the
    // runtime runs handlers.
    const int status = ExtensionRuntime::main([] { return std::make_unique<TestExtension>(); });
    // The global is cleared before surfaces destroys the Stage on return.
    stage = nullptr;
    return status;
}
