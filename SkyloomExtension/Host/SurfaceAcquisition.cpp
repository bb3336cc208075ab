/*
 * Serves the wallpaper agent's surface requests. `creationRequest::read` turns the reflected
 * creation request into `CreationValues`; unusable geometry is replaced by the defaults; the
 * choice is resolved through the shuffle controller and the managed desktop; and a `DisplayKey` is
 * formed from the display and the surface UUID. The request then takes one of three paths:
 * still-only, reusing the context stored under the key, or creating a new context. Renderers are
 * built on the worker pool. `WallpaperState` holds the contexts, renderers and create claims
 * shared by every path, and `OnceReply` makes sure the agent is answered exactly once.
 */
#include "SkyloomExtension/Host/SurfaceAcquisition.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "SkyloomExtension/Diagnostics/ColorDiag.hpp"
#include "SkyloomExtension/Diagnostics/StillOnlyMode.hpp"
#include "SkyloomExtension/Host/RequestReading.hpp"
#include "SkyloomExtension/Host/SkyloomExtension.hpp"
#include "SkyloomExtension/Logging/LogText.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/State/ManagedDesktop.hpp"
#include "SkyloomExtension/State/SurfaceTeardown.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "WallpaperCore/Support/Text.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

namespace vividra::extension {
namespace {

using logText::boolean;
using logText::decimal;

std::string orNil(const std::optional<std::string>& text) { return text.value_or("nil"); }

// A missing path logs as "nil"; otherwise only the last path component is shown, never the
// folders.
std::string fileName(const std::optional<std::filesystem::path>& file) {
    return file ? file->filename().string() : "nil";
}

// A size as the platform prints one: "(2560.0, 1440.0)".
std::string sizeText(layers::Size size) { return "(" + decimal(size.width) + ", " + decimal(size.height) + ")"; }

// One answer to the agent, whichever of several paths gets there first.
class OnceReply {
public:
    // One instance is shared through a `shared_ptr` by the warm-start timer, the pool task and the
    // renderer's start callback, so it lives until the last of them has run.
    OnceReply(kit::ObjectReply reply, kit::Value object) : reply_(std::move(reply)), object_(std::move(object)) {}
    // True for the call that answered.
    bool send() {
        // `exchange` returns the earlier flag. Only the first caller sees false and answers; every
        // later call, from whichever thread, returns false without touching the reply.
        if (sent_.exchange(true)) return false;
        reply_(object_);
        return true;
    }

private:
    kit::ObjectReply reply_;
    kit::Value object_;
    std::atomic<bool> sent_{false};
};

}  // namespace

namespace creationRequest {

// Takes the text between `identifier: "` and the next double quote. Example: `x identifier:
// "ocean" y` gives "ocean", and `identifier: ""` gives an empty string. With no marker, or no
// closing quote, there is no result.
std::optional<std::string> describedIdentifier(std::string_view description) {
    static constexpr std::string_view marker = "identifier: \"";
    const std::size_t start = description.find(marker);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + marker.size();
    const std::size_t end = description.find('"', from);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(description.substr(from, end - from));
}

// Each value must be finite and positive, and so must each pixel product, because two large finite
// factors can multiply to infinity. Example: 1440×900 at scale 2 gives 2880×1800, which passes if
// both are within `maximumPixels`.
bool isUsableGeometry(layers::Size size, double scaleFactor) {
    const auto usable = [](double value) { return std::isfinite(value) && value > 0; };
    if (!usable(size.width) || !usable(size.height) || !usable(scaleFactor)) return false;
    const double width = size.width * scaleFactor;
    const double height = size.height * scaleFactor;
    return std::isfinite(width) && std::isfinite(height) && width <= maximumPixels && height <= maximumPixels;
}

// Anything that is not a platform object yields the defaults unchanged. Two passes follow:
// geometry, preview and cache folder come from any top child, while the choice and files come from
// the first top child only.
CreationValues read(const std::optional<kit::Value>& request) {
    CreationValues values;
    if (!isPlatformObject(request)) return values;
    const kit::Reflection reflection(*request);
    const auto top = reflection.children();

    // Geometry, preview flag and cache folder: any top child; a later match overwrites.
    for (const kit::ReflectedChild& child : top) {
        // Only labelled entries that carry a value are looked at; other entries are skipped.
        // Fields whose type does not match keep the value they already had.
        for (const kit::ReflectedChild& item : child.value.children()) {
            const kit::Value* value = item.value.value();
            if (!item.label || value == nullptr) continue;
            if (*item.label == "destination") {
                for (const kit::ReflectedChild& part : item.value.children()) {
                    const kit::Value* field = part.value.value();
                    if (!part.label || field == nullptr) continue;
                    if (*part.label == "size" && field->asSize()) {
                        values.size = {field->asSize()->width, field->asSize()->height};
                    } else if (*part.label == "scaleFactor" && field->asReal()) {
                        values.scaleFactor = *field->asReal();
                    } else if (*part.label == "directDisplayID" && field->asUnsigned32()) {
                        values.displayID = *field->asUnsigned32();
                    }
                }
            } else if (*item.label == "isPreview" && value->asBoolean()) {
                values.isPreview = *value->asBoolean();
            } else if (*item.label == "cacheDirectory" && value->asUrl()) {
                if (auto path = value->asUrl()->path()) values.cacheDirectory = std::filesystem::path(*path);
            }
        }
    }

    // The choice and files: the first top child's descriptor only.
    if (!top.empty()) {
        for (const kit::ReflectedChild& item : top.front().value.children()) {
            // Comparing the optional label with a literal means that an unlabelled entry never
            // counts as the descriptor.
            if (item.label != "descriptor") continue;
            for (const kit::ReflectedChild& part : item.value.children()) {
                const kit::Value* field = part.value.value();
                if (!part.label || field == nullptr) continue;
                // Empty bytes are ignored. Bytes that are not valid UTF-8 leave the choice empty,
                // so the description fallback below gets to run.
                if (*part.label == "configuration" && field->asBytes() && !field->asBytes()->empty()) {
                    const std::string text(field->asBytes()->begin(), field->asBytes()->end());
                    values.requestedChoice = text::isValidUtf8(text) ? std::optional(text) : std::nullopt;
                } else if (*part.label == "files" && field->asList()) {
                    std::vector<kit::Url> files;
                    bool allURLs = true;
                    for (const kit::Value& file : *field->asList()) {
                        // A single non-URL element drops the whole list, so `values.files` keeps
                        // its earlier value rather than holding a partial list.
                        if (!file.asUrl()) allURLs = false;
                        else files.push_back(*file.asUrl());
                    }
                    if (allURLs) values.files = std::move(files);
                }
            }
        }
    }
    // The description is consulted only when no choice was read from the configuration. The flag
    // records where the choice came from, for the trace log.
    if (!values.requestedChoice) {
        values.requestedChoice = describedIdentifier(request->asObject()->description);
        values.choiceFromDescription = values.requestedChoice.has_value();
    }
    return values;
}

}  // namespace creationRequest

// One acquisition's values, worked out by the body's first steps.
struct SurfaceAcquisition::Acquire {
    kit::ObjectReply reply;
    Caller caller;
    CreationValues request;
    // Whether the geometry came from the agent as usable; otherwise the defaults and no still.
    bool geometryUsable = true;
    std::optional<std::string> resolved;
    DisplayKey key;
    FirstContent content;

    // The agent receives no object, together with an error in this module's domain carrying `code`
    // and the optional text.
    void fail(std::int64_t code, std::optional<std::string> text = std::nullopt) const {
        reply(std::nullopt, kit::Error{errorDomain, code, std::move(text)});
    }
};

// Every dependency left unset is replaced by its shared instance. The scheduler and clock are
// filled in before `makeContext` so that the default lambda captures the final pointers, and the
// content pool falls back to the same worker pool.
SurfaceAcquisition::SurfaceAcquisition(Environment environment)
    : environment_(std::move(environment)), log_(environment_.log ? *environment_.log : ExtensionLog::shared()) {
    if (!environment_.state) environment_.state = &WallpaperState::shared();
    if (!environment_.scheduler) environment_.scheduler = &SerialQueue::defaultScheduler();
    if (!environment_.clock) environment_.clock = &platform::SystemClock::shared();
    if (!environment_.pool) environment_.pool = &WorkerPool::shared();
    if (!environment_.content.pool) environment_.content.pool = environment_.pool;
    if (!environment_.content.documents) environment_.content.documents = ExtensionContainer::documents();
    if (!environment_.objects.log) environment_.objects.log = &log_;
    if (!environment_.makeContext) {
        environment_.makeContext = [scheduler = environment_.scheduler,
                                    clock = environment_.clock](std::optional<std::uint32_t> displayID) {
            return surfaces::SurfaceChannels::shared().makeContext(*scheduler, *clock, displayID);
        };
    }
}

SurfaceAcquisition& SurfaceAcquisition::shared() {
    // Allocated and never deleted, so the instance is still usable while statics are being
    // destroyed at exit.
    static auto* acquisition = new SurfaceAcquisition();  // kept for the process
    return *acquisition;
}

std::string SurfaceAcquisition::fallbackSurfaceUUID(std::uint32_t displayID) {
    // The display ID fills the last twelve hex digits. Example: display 0x1A2B gives
    // "00000000-0000-0000-0000-000000001a2b". If that text does not parse, the default `Uuid`'s
    // text is returned.
    const auto parsed = kit::Uuid::parse(fmt::format("00000000-0000-0000-0000-{:012x}", displayID));
    return (parsed ? *parsed : kit::Uuid{}).text();
}

void SurfaceAcquisition::recompute() const {
    // An injected policy hook takes precedence over the extension's static recomputation.
    if (environment_.recomputePolicy) environment_.recomputePolicy();
    else SkyloomExtension::recomputeAndApplyPolicy();
}

void SurfaceAcquisition::acquireBody(std::optional<kit::Value> id, std::optional<kit::Value> request,
                                     kit::ObjectReply reply, Caller caller) {
    WallpaperState& state = *environment_.state;
    ShuffleController& shuffle = environment_.shuffle ? *environment_.shuffle : ShuffleController::shared();
    ManagedDesktop& desktop = environment_.desktop ? *environment_.desktop : ManagedDesktop::shared();
    SurfaceTeardown& teardown = environment_.teardown ? *environment_.teardown : SurfaceTeardown::shared();

    log_.trace([] { return std::string("=== ACQUIRE ==="); });
    Acquire acquire{.reply = std::move(reply), .caller = caller, .request = creationRequest::read(request)};
    CreationValues& values = acquire.request;
    // The cache folder is updated only when the request names one; an earlier setting is otherwise
    // kept.
    if (values.cacheDirectory) state.setCacheDirectoryURL(values.cacheDirectory);
    if (values.choiceFromDescription) {
        log_.trace([&] { return "  [Choice] Fallback extraction from description: identifier=" + *values.requestedChoice; });
    }
    // A size or scale that is not a finite positive number, or a surface beyond the bound,
    // would overflow the pixel arithmetic or allocate gigabytes: the defaults, and no still.
    if (!creationRequest::isUsableGeometry(values.size, values.scaleFactor)) {
        log_.write(fmt::format("  [acquire] unusable geometry {} @{}x → {} @{}x, no still refresh",
                               sizeText(values.size), decimal(values.scaleFactor),
                               sizeText(CreationValues::defaultSize), decimal(CreationValues::defaultScale)));
        values.size = CreationValues::defaultSize;
        values.scaleFactor = CreationValues::defaultScale;
        acquire.geometryUsable = false;
    }
    log_.trace([&] {
        std::string files;
        for (const kit::Url& file : values.files) files += (files.empty() ? "" : ", ") + file.text;
        return fmt::format("  destination: {} @{}x, isPreview: {}, pid: {}, choice: {}, files: [{}]",
                           sizeText(values.size), decimal(values.scaleFactor), boolean(values.isPreview),
                           caller.connectionPID, orNil(values.requestedChoice), files);
    });

    // The shuffle controller learns of the acquire, and its picker frequency, before it is asked
    // to resolve the choice. The resolved choice then goes through the managed desktop for this
    // display.
    const auto frequency = extractPickerOptionValue("shuffleFrequency", request);
    shuffle.noteAcquire(values.requestedChoice, frequency);
    acquire.resolved = desktop.resolve(shuffle.resolveChoice(values.requestedChoice), values.displayID);
    if (caller.setAcquiredAsPreview) caller.setAcquiredAsPreview(values.isPreview);
    // The requested choice becomes the current video only when none has been set yet; it never
    // replaces one.
    if (!state.currentVideoID() && values.requestedChoice) state.setCurrentVideoID(values.requestedChoice);

    // A request without a display is keyed as display 0. A surface without a UUID gets the
    // display-derived one, so two such surfaces on the same display share a key.
    const std::uint32_t keyDisplay = values.displayID.value_or(0);
    const auto surfaceUUID = extractWallpaperUUID(id);
    acquire.key = DisplayKey{keyDisplay, surfaceUUID ? surfaceUUID->text() : fallbackSurfaceUUID(keyDisplay)};
    state.registerWallpaperID(acquire.key.surfaceUUID, acquire.key);
    // Cancelling any pending teardown for this key stops a surface that is about to be reused or
    // replaced from being torn down.
    if (teardown.cancel(acquire.key)) {
        log_.write(fmt::format("  [teardown] cancelled pending teardown for display {} (re-acquired)", keyDisplay));
    }

    acquire.content = firstContent(values.requestedChoice, acquire.resolved, environment_.content);
    const auto wallpaper = state.context(acquire.key);
    // Still-only mode takes precedence over both reuse and creation, whether or not a context is
    // already stored.
    if (acquire.content.stillOnly) return stillOnly(acquire, wallpaper);
    if (wallpaper) reuse(acquire, *wallpaper);
    else create(acquire);
}

void SurfaceAcquisition::reuse(Acquire& acquire, const ActiveWallpaper& wallpaper) {
    WallpaperState& state = *environment_.state;
    const CreationValues& values = acquire.request;
    const std::optional<std::filesystem::path>& videoURL = acquire.content.videoURL;
    const std::shared_ptr<VideoRenderer>& renderer = wallpaper.renderer;
    log_.trace([&] {
        return fmt::format("  [acquire] REUSE ctx={} display={} storedVideoID={} newChoice={} renderer={} videoURL={}",
                           wallpaper.contextId, acquire.key.displayID, orNil(wallpaper.videoID),
                           orNil(values.requestedChoice),
                           renderer ? "#" + std::to_string(renderer->debugID()) : std::string("nil"), fileName(videoURL));
    });

    // The resize happens in a transaction with actions disabled, so the new frame and scale take
    // effect without animating. The flush pushes them to the remote context before the renderer
    // resizes.
    if (state.updateGeometryIfChanged(values.size, values.scaleFactor, acquire.key)) {
        layers::transaction::begin();
        layers::transaction::setDisableActions(true);
        wallpaper.rootLayer->setFrame({{0, 0}, values.size});
        wallpaper.rootLayer->setContentsScale(values.scaleFactor);
        layers::transaction::commit();
        layers::transaction::flush();
        if (renderer) renderer->resize(values.size, values.scaleFactor);
        log_.write(fmt::format("  [acquire] REUSE geometry changed → resized surface on display {} to {} @{}x",
                               acquire.key.displayID, sizeText(values.size), decimal(values.scaleFactor)));
    }

    const auto remoteContext = createRemoteContextXPC(wallpaper.contextId, environment_.objects);
    // The agent is answered before any video swap, so it never waits on one. If the remote-context
    // object cannot be made, an error reply ends the reuse.
    if (!remoteContext) return acquire.fail(objectFailedCode);
    acquire.reply(remoteContext);

    const std::filesystem::path& documents = *environment_.content.documents;
    if (ColorDiag::enabled(documents)) {
        return colorDiagInstall(wallpaper.rootLayer, acquire.key, *environment_.clock, log_);
    }
    // Two missing choices also compare equal, so a request with no choice against a stored
    // wallpaper with none keeps the current renderer.
    if (wallpaper.videoID == values.requestedChoice && renderer) {
        log_.trace([&] {
            return "  [acquire] SAME choice (" + orNil(values.requestedChoice) + ") + renderer present → no swap";
        });
        return;
    }
    if (!videoURL) {
        log_.trace([] { return std::string("  [acquire] no video for new choice, keeping current"); });
        return;
    }
    log_.write(fmt::format("  [acquire] switching to {} ({})", videoURL->filename().string(),
                           renderer ? "renderer present → switchVideo" : "renderer nil → create"));
    auto selector = makeVariantSelector(acquire.resolved, *videoURL, environment_.variantSources);
    // A present renderer switches video in place. Without one, only the caller that wins
    // `claimRendererCreate` builds a renderer on the pool; a concurrent duplicate is skipped.
    if (renderer) {
        renderer->setVariantSelector(std::move(selector));
        renderer->switchVideo(*videoURL);
        state.updateVideoID(values.requestedChoice, acquire.key);
        setActive();
    } else if (!state.claimRendererCreate(acquire.key)) {
        log_.trace([&] {
            return fmt::format("  [acquire] renderer create already in flight for display {} — skipping duplicate",
                               acquire.key.displayID);
        });
    } else {
        startSwapCreation(acquire, wallpaper.rootLayer, std::move(selector));
    }
    // The still refresh runs even when creation was skipped as a duplicate, but never when the
    // code returned above.
    startStillRefresh(acquire);
}

std::optional<std::pair<std::shared_ptr<RemoteContext>, std::shared_ptr<layers::Layer>>> SurfaceAcquisition::makeSurface(
    Acquire& acquire, bool withStill, bool logFailure) {
    const CreationValues& values = acquire.request;
    const auto context = environment_.makeContext(values.displayID);
    // A context ID of 0 counts as a failure. The context is invalidated before the error reply,
    // and the still-only path passes `logFailure` as false.
    if (!context || context->contextId() == 0) {
        if (context) context->invalidate();
        if (logFailure) log_.write("  ERROR: remote CAContext creation failed — failing acquire");
        acquire.fail(contextFailedCode, contextFailedText);
        return std::nullopt;
    }
    auto root = layers::Layer::make();
    root->setFrame({{0, 0}, values.size});
    root->setContentsScale(values.scaleFactor);
    root->setContentsGravity(layers::Gravity::resizeAspectFill);
    // Seeding the cached still as the root's contents gives the agent a picture before the first
    // video frame arrives.
    if (withStill && acquire.content.cachedStill) root->setContents(acquire.content.cachedStill);
    context->setLayer(root);
    layers::transaction::flush();
    return std::pair{context, root};
}

void SurfaceAcquisition::create(Acquire& acquire) {
    WallpaperState& state = *environment_.state;
    const CreationValues& values = acquire.request;
    const std::optional<std::filesystem::path>& videoURL = acquire.content.videoURL;

    auto surface = makeSurface(acquire, true, true);
    if (!surface) return;
    auto [context, root] = std::move(*surface);
    auto remoteContext = createRemoteContextXPC(context->contextId(), environment_.objects);
    if (!remoteContext) {
        // Nobody will ever name this context: it goes at once rather than drawing for ever.
        context->invalidate();
        return acquire.fail(objectFailedCode);
    }
    // The context is stored without a renderer; the renderer is attached later by `setRenderer` on
    // the pool.
    state.installContext({context, context->contextId(), root, nullptr, values.displayID, values.requestedChoice,
                          values.isPreview, values.size, values.scaleFactor, false},
                         acquire.key);
    log_.write(fmt::format("  Created context {} for display {}", context->contextId(), acquire.key.displayID));

    if (ColorDiag::enabled(*environment_.content.documents)) {
        acquire.reply(remoteContext);
        return colorDiagInstall(root, acquire.key, *environment_.clock, log_);
    }
    // When there is no video, a three-stop diagonal gradient fills the surface and the agent is
    // answered at once. This return also skips the still refresh.
    if (!videoURL) {
        auto gradient = layers::Layer::make();
        gradient->setGradient(layers::Gradient{
            {{0.2, 0.0, 0.5, 1.0}, {0.0, 0.3, 0.7, 1.0}, {0.0, 0.6, 0.4, 1.0}}, {0, 0}, {1, 1}});
        gradient->setFrame({{0, 0}, values.size});
        gradient->setContentsScale(values.scaleFactor);
        layers::transaction::begin();
        layers::transaction::setDisableActions(true);
        root->addSublayer(gradient);
        layers::transaction::commit();
        layers::transaction::flush();
        acquire.reply(remoteContext);
        log_.write("  No video file found — solid color fallback");
        return;
    }

    // `hasLive` is read before the claim is made. Without a live renderer for this display and
    // preview flag the start is cold, and the agent is answered as soon as the renderer exists.
    const bool hasLive = state.hasLiveRenderer(acquire.key.displayID, values.isPreview);
    if (!state.claimRendererCreate(acquire.key)) {
        log_.trace([&] {
            return fmt::format(
                "  [acquire] renderer create already in flight for display {} — skipping duplicate (create path)",
                acquire.key.displayID);
        });
        // A duplicate create still gets its remote context; it just starts no renderer of its own.
        acquire.reply(remoteContext);
    } else {
        const bool coldStart = !hasLive;
        startRendererCreation(acquire, root, std::move(*remoteContext), coldStart,
                              makeVariantSelector(acquire.resolved, *videoURL, environment_.variantSources));
    }
    startStillRefresh(acquire);
}

void SurfaceAcquisition::startRendererCreation(Acquire& acquire, std::shared_ptr<layers::Layer> root,
                                               kit::Value remoteContext, bool coldStart,
                                               VideoRenderer::VariantSelector selector) {
    // Every path below answers the agent exactly once, with the remote context and never an error.
    // On a cold start that happens when the renderer exists; on a warm start it is the start
    // callback or the `firstFrameLimit` timer, whichever comes first. Failures answer immediately.
    auto once = std::make_shared<OnceReply>(acquire.reply, std::move(remoteContext));
    if (!coldStart) {
        // A first frame that never comes must not hold the agent for ever.
        environment_.scheduler->schedule(firstFrameLimit, [once, display = acquire.key.displayID, log = &log_] {
            if (once->send()) {
                log->write(fmt::format("  [acquire] warm start: no first frame on display {} within {} s → replied",
                                       display, firstFrameLimit.count()));
            }
        });
    }
    // Written once the warm start's limit is armed: whoever reads this line may count on it.
    log_.trace([&] {
        return fmt::format("  Setting up VideoRenderer with: {} (coldStart={})",
                           acquire.content.videoURL->filename().string(), boolean(coldStart));
    });
    environment_.pool->run([this, once, root = std::move(root), videoURL = *acquire.content.videoURL,
                            still = acquire.content.cachedStill, key = acquire.key, coldStart,
                            selector = std::move(selector), requested = acquire.request.requestedChoice] {
        WallpaperState& state = *environment_.state;
        // A failed creation has already released the pending claim inside `createRenderer`, so a
        // later acquire can try again.
        const auto renderer = createRenderer(root, videoURL, still, key, "  [Renderer] Failed to create: ");
        if (!renderer) {
            once->send();
            return;
        }
        if (coldStart) {
            once->send();
            log_.trace([&] {
                return "  [acquire] cold start → replied after still seeded for " + videoURL.filename().string();
            });
        }
        renderer->setVariantSelector(selector);
        // `setRenderer` reports whether the renderer was stored and which renderer it replaced, if
        // any.
        const auto stored = state.setRenderer(renderer, requested, key);
        if (!stored.stored) {
            // The surface went while its renderer was made: nothing would ever stop it.
            renderer->stop();
            once->send();
            return;
        }
        setActive();
        // The replaced renderer keeps drawing until this callback runs, and is stopped only after
        // the reply. The playback policy is then recomputed with the new renderer in place.
        renderer->start([this, once, previous = stored.replaced] {
            once->send();
            if (previous) previous->stop();
            recompute();
        });
    });
}

std::shared_ptr<VideoRenderer> SurfaceAcquisition::createRenderer(const std::shared_ptr<layers::Layer>& root,
                                                                  const std::filesystem::path& videoURL,
                                                                  const std::shared_ptr<const media::Image>& still,
                                                                  const DisplayKey& key, std::string_view failureLine) {
    // Exceptions are turned into a null result. Clearing the pending claim keeps a failed create
    // from blocking every later `claimRendererCreate` for the same key.
    try {
        return VideoRenderer::create(root, videoURL, still, {environment_.scheduler, environment_.clock, &log_});
    } catch (const std::exception& failure) {
        log_.write(std::string(failureLine) + failure.what());
        environment_.state->clearRendererPending(key);
        return nullptr;
    }
}

void SurfaceAcquisition::setActive() const {
    (environment_.prefs ? *environment_.prefs : WallpaperPrefs::shared()).setActive(true);
}

void SurfaceAcquisition::startSwapCreation(Acquire& acquire, std::shared_ptr<layers::Layer> root,
                                           VideoRenderer::VariantSelector selector) {
    // The agent was already answered during reuse, so no reply is involved here. Unlike the first
    // creation, the replaced renderer is stopped before the new one starts, and the policy is
    // recomputed right after the start.
    environment_.pool->run([this, root = std::move(root), videoURL = *acquire.content.videoURL,
                            still = acquire.content.cachedStill, key = acquire.key, selector = std::move(selector),
                            requested = acquire.request.requestedChoice] {
        WallpaperState& state = *environment_.state;
        const auto renderer = createRenderer(root, videoURL, still, key, "  [Renderer] swap create failed: ");
        if (!renderer) return;
        renderer->setVariantSelector(selector);
        const auto stored = state.setRenderer(renderer, requested, key);
        if (!stored.stored) {
            renderer->stop();
            return;
        }
        if (stored.replaced) stored.replaced->stop();
        setActive();
        renderer->start();
        recompute();
    });
}

void SurfaceAcquisition::startStillRefresh(const Acquire& acquire) {
    // There is no refresh after the geometry was replaced by the defaults, and none without a
    // video file.
    if (!acquire.geometryUsable || !acquire.content.videoURL) return;
    startStillWrite(*acquire.content.videoURL, acquire.request.requestedChoice, acquire.request.size,
                    acquire.request.scaleFactor, environment_.content);
}

void SurfaceAcquisition::stillOnly(Acquire& acquire, const std::optional<ActiveWallpaper>& wallpaper) {
    WallpaperState& state = *environment_.state;
    const CreationValues& values = acquire.request;
    const StillOnlyEnvironment stillEnvironment{environment_.scheduler, &log_};
    // On reuse the agent is answered first. The still is shown again and the video ID updated only
    // when the choice differs from the stored one.
    if (wallpaper) {
        log_.trace([&] {
            return fmt::format("  [bisect] REUSE ctx={} display={} stored={} new={}", wallpaper->contextId,
                               acquire.key.displayID, orNil(wallpaper->videoID), orNil(values.requestedChoice));
        });
        const auto remoteContext = createRemoteContextXPC(wallpaper->contextId, environment_.objects);
        if (!remoteContext) return acquire.fail(objectFailedCode);
        acquire.reply(remoteContext);
        if (wallpaper->videoID == values.requestedChoice) {
            log_.trace([] { return std::string("  [bisect] SAME choice → no re-seed"); });
            return;
        }
        bisectShowStill(acquire.content.videoURL, acquire.content.cachedStill, wallpaper->rootLayer, acquire.key,
                        stillEnvironment);
        state.updateVideoID(values.requestedChoice, acquire.key);
        return;
    }

    // The context is made without seeding the cached still and without the error log line.
    // `bisectShowStill` supplies the picture after the context has been stored and the agent
    // answered.
    auto surface = makeSurface(acquire, false, false);
    if (!surface) return;
    auto [context, root] = std::move(*surface);
    const auto remoteContext = createRemoteContextXPC(context->contextId(), environment_.objects);
    if (!remoteContext) {
        context->invalidate();
        return acquire.fail(objectFailedCode);
    }
    // The handler's flag, set from this request a few steps before.
    const bool preview = values.isPreview;
    state.installContext({context, context->contextId(), root, nullptr, values.displayID, values.requestedChoice,
                          preview, values.size, values.scaleFactor, false},
                         acquire.key);
    acquire.reply(remoteContext);
    log_.trace([&, contextId = context->contextId()] {
        return fmt::format("  [bisect] CREATED ctx={} display={} choice={}", contextId, acquire.key.displayID,
                           orNil(values.requestedChoice));
    });
    bisectShowStill(acquire.content.videoURL, acquire.content.cachedStill, root, acquire.key, stillEnvironment);
}

}  // namespace vividra::extension
