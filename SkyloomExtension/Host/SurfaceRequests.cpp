// The handler's surface requests: acquire (the acquisition's body), invalidate (the teardown
// after the grace), snapshot (the frame at the renderer's position), remove-choice and
// selected-choices-changed. Only the acquisition replies with an error.
#include <fmt/format.h>

#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Host/RequestReading.hpp"
#include "SkyloomExtension/Host/SurfaceAcquisition.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Library/PathSafety.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/Playback/ShuffleFrequency.hpp"
#include "SkyloomExtension/Snapshots/RemoteObjects.hpp"
#include "SkyloomExtension/State/SurfaceTeardown.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

namespace vividra::extension {
namespace {

// Asks the agent to drop its snapshots, when the connection still has its proxy; an error
// in its answer is only logged.
void invalidateAgentSnapshots(const std::shared_ptr<kit::AgentProxy>& proxy, ExtensionLog& log, std::string prefix) {
    // When the handler holds no proxy, for example after the invalidation handler of its
    // connection has cleared it, the agent is not asked at all.
    if (!proxy) return;
    // The answer callback captures the log by reference, so that log must still exist whenever the
    // agent answers; the prefix is moved into the callback so it outlives this call.
    proxy->invalidateSnapshots([&log, prefix = std::move(prefix)](std::optional<kit::Error> error) {
        if (error) log.write(prefix + "invalidateSnapshots error: " + error->description());
    });
}

}  // namespace

// The acquisition comes from the handler's environment when one is given, otherwise the shared
// one. The caller carries the peer PID and a setter that captures `this`, so the handler must
// still exist when the acquisition reports the request's preview flag.
void WallpaperXPCHandler::acquireBody(Object id, Object request, kit::ObjectReply reply) {
    SurfaceAcquisition& acquisition = environment_.acquisition ? *environment_.acquisition : SurfaceAcquisition::shared();
    acquisition.acquireBody(std::move(id), std::move(request), std::move(reply),
                            {connectionPID(), [this](bool preview) { setAcquiredAsPreview(preview); }});
}

// Every path replies without an error, including an id with no UUID and a UUID the registry does
// not know. A known surface is only scheduled for teardown here, not torn down.
void WallpaperXPCHandler::invalidateBody(Object id, kit::ErrorReply reply) {
    WallpaperState& registry = state();
    const auto uuid = extractWallpaperUUID(id);
    if (!uuid) {
        log().write(fmt::format("=== INVALIDATE === no UUID in id → ignore (kept {} context(s))",
                                registry.activeContextCount()));
        return reply();
    }
    // The key must be resolved before `forgetWallpaperID`, because forgetting first would drop the
    // mapping that leads from the UUID to the display key.
    const auto key = registry.resolveWallpaperKey(uuid->text());
    if (!key) {
        log().write("=== INVALIDATE === UUID " + uuid->text() + " unknown (not ours / already forgotten) → ignore");
        return reply();
    }
    registry.forgetWallpaperID(uuid->text());
    (environment_.teardown ? *environment_.teardown : SurfaceTeardown::shared()).schedule(*key);
    // The count of `SurfaceTeardown::grace` is printed with one decimal; for example, a count of 5
    // prints "5.0s".
    log().write(fmt::format("=== INVALIDATE === UUID {} → tear down surface on display {} in {:.1f}s unless re-acquired",
                            uuid->text(), key->displayID, static_cast<double>(SurfaceTeardown::grace.count())));
    reply();
}

// Each lookup step may fail: no UUID, an unknown key, no context, or a context without a renderer.
// When one does, the URL and time stay empty, but `createSnapshotViaRuntime` is still called, and
// the reply may carry no snapshot.
void WallpaperXPCHandler::snapshotBody(Object id, kit::ObjectReply reply) {
    ExtensionLog& lines = log();
    lines.trace([] { return std::string("=== SNAPSHOT ==="); });
    std::optional<std::filesystem::path> videoURL;
    std::optional<media::MediaTime> currentTime;
    WallpaperState& registry = state();
    if (const auto uuid = extractWallpaperUUID(id)) {
        if (const auto key = registry.resolveWallpaperKey(uuid->text())) {
            if (const auto wallpaper = registry.context(*key); wallpaper && wallpaper->renderer) {
                videoURL = wallpaper->renderer->diagnosticAssetURL();
                currentTime = wallpaper->renderer->timebase()->time();
            }
        }
    }
    // The object sources are copied, and only the log and state the caller left unset are filled
    // in, so sources injected through the environment keep their own.
    RemoteObjectSources sources = environment_.objects ? *environment_.objects : RemoteObjectSources{};
    if (!sources.log) sources.log = &lines;
    if (!sources.lookup.state) sources.lookup.state = &registry;
    auto snapshot = createSnapshotViaRuntime(videoURL, currentTime, sources);
    // Whether a snapshot was made is read before the snapshot is moved into the reply, because the
    // moved-from value can no longer be trusted for the trace.
    const bool made = snapshot.has_value();
    reply(std::move(snapshot));
    lines.trace([made] { return std::string(made ? "  Snapshot replied (IOSurface)" : "  Snapshot replied (nil)"); });
}

void WallpaperXPCHandler::removeChoiceRequestBody(Object request, kit::ErrorReply reply) {
    ExtensionLog& lines = log();
    lines.write("=== REMOVE CHOICE REQUEST ===");
    // Only a platform object's description is searched for `identifier: "…"`. Any other request
    // yields no identifier and a plain reply.
    const auto identifier =
        isPlatformObject(request) ? creationRequest::describedIdentifier(request->asObject()->description) : std::nullopt;
    if (!identifier) {
        lines.write("  [Remove] Could not extract video ID from request");
        return reply();
    }
    lines.write("  [Remove] Removing video: " + *identifier);
    // Only a UUID text names a library folder; the library refuses anything else before a
    // path is formed from it.
    (environment_.library ? *environment_.library : VideoLibrary::shared()).removeVideo(*identifier);

    WallpaperState& registry = state();
    // Contexts playing the removed video are dropped. Only when some were dropped is the current
    // video cleared (if it was this one) and the prefs updated.
    const auto removed = registry.removeContexts(*identifier);
    if (!removed.empty()) {
        if (registry.currentVideoID() == identifier) {
            registry.setCurrentVideoID(std::nullopt);
            registry.setCachedThumbnailURL(std::nullopt);
        }
        prefs().updateCurrentVideo();
        lines.write(fmt::format("  [Remove] Stopped {} renderer(s) for removed video", removed.size()));
    }
    // Snapshots are invalidated after every removal with an identifier, even when no context was
    // stopped.
    invalidateAgentSnapshots(agentProxy(), lines, "  [Remove] ");
    reply();
}

void WallpaperXPCHandler::selectedChoicesDidChangeBody(Object choiceIDs, kit::ErrorReply reply) {
    ExtensionLog& lines = log();
    lines.write("=== SELECTED CHOICES DID CHANGE ===");
    std::optional<std::string> identifier;
    if (isPlatformObject(choiceIDs)) {
        // Every child's description is scanned, and a later match overwrites an earlier one, so
        // the last child naming an identifier wins.
        for (const kit::ReflectedChild& child : kit::Reflection(*choiceIDs).children()) {
            if (auto found = creationRequest::describedIdentifier(child.value.description())) identifier = std::move(found);
        }
    }
    if (!identifier) {
        lines.write("selectedChoicesDidChange: unknown choice nil");
        return reply();
    }

    WallpaperState& registry = state();
    VideoLibrary& library = environment_.library ? *environment_.library : VideoLibrary::shared();
    // For shuffle, the resolved pick becomes the current video. When `resolveChoice` gives none,
    // nothing changes, but snapshots are still invalidated.
    if (*identifier == shuffleChoiceID) {
        lines.write("=== CHOICE CHANGED === shuffle");
        if (const auto pick = shuffle().resolveChoice(std::string(shuffleChoiceID))) {
            registry.setCurrentVideoID(pick);
            registry.setCachedThumbnailURL(std::nullopt);
            prefs().updateCurrentVideo();
        }
    } else if (*identifier == NativeDesktopConfiguration::choiceID || library.entry(*identifier)) {
        lines.write("=== CHOICE CHANGED === videoID: " + *identifier);
        registry.setCurrentVideoID(identifier);
        registry.setCachedThumbnailURL(std::nullopt);
        prefs().updateCurrentVideo();
    } else {
        lines.write("selectedChoicesDidChange: unknown video " + *identifier);
        return reply();
    }
    invalidateAgentSnapshots(agentProxy(), lines, "  [Choice] ");
    reply();
}

}  // namespace vividra::extension
