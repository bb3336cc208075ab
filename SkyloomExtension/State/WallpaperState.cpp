// The surface registry: every operation takes the lock once and calls out (renderers,
// contexts, log lines, user defaults) only after letting it go.
#include "SkyloomExtension/State/WallpaperState.hpp"

#include <fmt/format.h>

#include "SkyloomExtension/Container/ExtensionDefaults.hpp"
#include "WallpaperCore/Support/Hashing.hpp"

// Mixes displayID and then surfaceUUID into a seed that starts at 0. Every field compared by
// DisplayKey's operator== feeds the hash, so equal keys always hash alike, as the registry's
// unordered_map keys require.
std::size_t std::hash<vividra::extension::DisplayKey>::operator()(
    const vividra::extension::DisplayKey& key) const noexcept {
    std::size_t seed = 0;
    vividra::hashing::combine(seed, key.displayID);
    vividra::hashing::combine(seed, key.surfaceUUID);
    return seed;
}

namespace vividra::extension {

namespace {

// Used only to build trace text: "#" followed by the renderer's debug ID, or "nil" when there is
// no renderer, for example for an entry that had nothing to replace.
std::string rendererName(const std::shared_ptr<VideoRenderer>& renderer) {
    return renderer ? "#" + std::to_string(renderer->debugID()) : "nil";
}

// Stops the surface's renderer, then invalidates its context.
void tearDown(const ActiveWallpaper& wallpaper) {
    if (wallpaper.renderer) wallpaper.renderer->stop();
    // Runs even when there was no renderer to stop; invalidateRemoteContext itself skips a null
    // context.
    invalidateRemoteContext(wallpaper.caContext);
}

}  // namespace

// A null pointer is ignored, so callers can pass an entry's caContext without checking it first.
void invalidateRemoteContext(const std::shared_ptr<RemoteContext>& context) {
    if (context) context->invalidate();
}

// Only the current video is seeded from defaults. Every other field starts at the State defaults:
// no surfaces, presentation and activity "active", not asleep, not locked.
WallpaperState::WallpaperState(platform::UserDefaults& defaults, ExtensionLog& log) : defaults_(defaults), log_(log) {
    state_.currentVideoID = defaults_.string(currentVideoKey);
}

WallpaperState& WallpaperState::shared() {
    // Allocated and never deleted, so the reference stays valid for code that still runs during
    // static destruction. The function-local static is initialised once, even when first called
    // from several threads.
    static auto* state = new WallpaperState(defaults::standard());  // kept for the process
    return *state;
}

std::optional<ActiveWallpaper> WallpaperState::context(const DisplayKey& key) const {
    // Returns a copy of the entry, so later changes made through the registry do not reach a
    // caller's copy.
    return withLock([&](const State& state) -> std::optional<ActiveWallpaper> {
        const auto found = state.contexts.find(key);
        if (found == state.contexts.end()) return std::nullopt;
        return found->second;
    });
}

void WallpaperState::installContext(ActiveWallpaper wallpaper, const DisplayKey& key) {
    // Replaces an existing entry for the same key as a whole, including its renderer and pending
    // flag. The replaced renderer is not stopped here.
    withLock([&](State& state) { state.contexts.insert_or_assign(key, std::move(wallpaper)); });
}

bool WallpaperState::claimRendererCreate(const DisplayKey& key) {
    // Check and mark happen under one lock. When two callers race for the same key, the first sets
    // rendererPending and gets true; the second sees the flag and is denied until setRenderer or
    // clearRendererPending resets it.
    const bool claimed = withLock([&](State& state) {
        const auto found = state.contexts.find(key);
        if (found == state.contexts.end() || found->second.renderer || found->second.rendererPending) return false;
        found->second.rendererPending = true;
        return true;
    });
    // Logged after the lock is released, like every log call in this file.
    log_.trace([&] {
        return fmt::format("  [claimRendererCreate] display={} → {}", key.displayID,
                           claimed ? "CLAIMED (will create)" : "denied (renderer exists or create pending)");
    });
    return claimed;
}

void WallpaperState::clearRendererPending(const DisplayKey& key) {
    withLock([&](State& state) {
        // An unknown key is ignored. Clearing the flag lets a later claimRendererCreate succeed
        // again.
        if (const auto found = state.contexts.find(key); found != state.contexts.end())
            found->second.rendererPending = false;
    });
}

WallpaperState::SetRendererResult WallpaperState::setRenderer(std::shared_ptr<VideoRenderer> renderer,
                                                             std::optional<std::string> videoID,
                                                             const DisplayKey& key) {
    const SetRendererResult result = withLock([&](State& state) {
        const auto found = state.contexts.find(key);
        // A missing entry gives stored=false and a null replaced renderer.
        if (found == state.contexts.end()) return SetRendererResult{};
        // std::exchange installs the new renderer and hands back the old one in the result, so the
        // caller can stop it outside the lock. Recording the video and clearing pending in the
        // same locked step keeps them consistent with the renderer.
        SetRendererResult stored{true, std::exchange(found->second.renderer, renderer)};
        found->second.videoID = videoID;
        found->second.rendererPending = false;
        return stored;
    });
    log_.trace([&] {
        return fmt::format("  [setRenderer] display={} new={} replacing={} videoID={}", key.displayID,
                           rendererName(renderer), rendererName(result.replaced), videoID.value_or("nil"));
    });
    return result;
}

std::optional<ActiveWallpaper> WallpaperState::updateGeometryIfChanged(layers::Size destSize, double scaleFactor,
                                                                       const DisplayKey& key) {
    return withLock([&](State& state) -> std::optional<ActiveWallpaper> {
        const auto found = state.contexts.find(key);
        if (found == state.contexts.end()) return std::nullopt;
        ActiveWallpaper& entry = found->second;
        // Exact floating-point comparison. Storing 1920×1080 at scale 2.0 twice returns none the
        // second time; any change to the width, height or scale returns a copy of the updated
        // entry.
        if (entry.destSize.width == destSize.width && entry.destSize.height == destSize.height &&
            entry.scaleFactor == scaleFactor)
            return std::nullopt;
        entry.destSize = destSize;
        entry.scaleFactor = scaleFactor;
        return entry;
    });
}

void WallpaperState::updateVideoID(std::optional<std::string> videoID, const DisplayKey& key) {
    withLock([&](State& state) {
        // An unknown key is ignored. The renderer and its pending state are left untouched.
        if (const auto found = state.contexts.find(key); found != state.contexts.end())
            found->second.videoID = std::move(videoID);
    });
}

void WallpaperState::forEachRenderer(const std::function<void(const std::shared_ptr<VideoRenderer>&)>& body) const {
    // Only non-null renderer pointers are copied under the lock. Because body runs after the
    // non-recursive mutex is released, body may call back into the registry without deadlocking.
    // It may also see renderers that have been removed in the meantime.
    const auto renderers = withLock([](const State& state) {
        std::vector<std::shared_ptr<VideoRenderer>> found;
        for (const auto& [key, entry] : state.contexts)
            if (entry.renderer) found.push_back(entry.renderer);
        return found;
    });
    for (const auto& renderer : renderers) body(renderer);
}

void WallpaperState::forContexts(const std::function<void(const ActiveWallpaper&)>& body) const {
    // Copies every entry, including those with no renderer yet.
    const auto copies = withLock([](const State& state) {
        std::vector<ActiveWallpaper> all;
        all.reserve(state.contexts.size());
        for (const auto& [key, entry] : state.contexts) all.push_back(entry);
        return all;
    });
    for (const auto& entry : copies) body(entry);
}

void WallpaperState::forRenderers(std::uint32_t displayID,
                                  const std::function<void(const std::shared_ptr<VideoRenderer>&)>& body) const {
    const auto renderers = withLock([&](const State& state) {
        std::vector<std::shared_ptr<VideoRenderer>> found;
        for (const auto& [key, entry] : state.contexts)
            if (entry.renderer && entry.displayID == displayID) found.push_back(entry.renderer);
        return found;
    });
    for (const auto& renderer : renderers) body(renderer);
}

bool WallpaperState::hasContext(const std::string& videoID) const {
    return withLock([&](const State& state) {
        // Matches entries showing the video whether or not they have a renderer yet.
        for (const auto& [key, entry] : state.contexts)
            if (entry.videoID == videoID) return true;
        return false;
    });
}

std::vector<std::shared_ptr<VideoRenderer>> WallpaperState::renderers(const std::string& videoID) const {
    return withLock([&](const State& state) {
        std::vector<std::shared_ptr<VideoRenderer>> found;
        for (const auto& [key, entry] : state.contexts)
            if (entry.renderer && entry.videoID == videoID) found.push_back(entry.renderer);
        return found;
    });
}

std::vector<std::optional<std::uint32_t>> WallpaperState::removeContexts(const std::string& videoID) {
    const auto removed = withLock([&](State& state) {
        std::vector<ActiveWallpaper> taken;
        // Erasing returns the next iterator, which keeps the loop valid while it removes entries.
        // The order follows the unordered_map, so the order of the returned displays is not stable
        // between runs.
        for (auto at = state.contexts.begin(); at != state.contexts.end();) {
            if (at->second.videoID == videoID) {
                taken.push_back(std::move(at->second));
                at = state.contexts.erase(at);
            } else {
                ++at;
            }
        }
        return taken;
    });
    std::vector<std::optional<std::uint32_t>> displays;
    for (const auto& entry : removed) {
        // Teardown happens outside the lock. An entry without a display adds a nullopt to the
        // result.
        tearDown(entry);
        displays.push_back(entry.displayID);
    }
    return displays;
}

void WallpaperState::registerWallpaperID(const std::string& uuid, const DisplayKey& key) {
    // Registering the same UUID again overwrites its key. tearDownContext and removeContexts leave
    // this map alone; only forgetWallpaperID and tearDownAll remove entries.
    withLock([&](State& state) { state.keyForWallpaperUUID.insert_or_assign(uuid, key); });
}

std::optional<DisplayKey> WallpaperState::resolveWallpaperKey(const std::string& uuid) const {
    return withLock([&](const State& state) -> std::optional<DisplayKey> {
        const auto found = state.keyForWallpaperUUID.find(uuid);
        if (found == state.keyForWallpaperUUID.end()) return std::nullopt;
        return found->second;
    });
}

void WallpaperState::forgetWallpaperID(const std::string& uuid) {
    withLock([&](State& state) { state.keyForWallpaperUUID.erase(uuid); });
}

bool WallpaperState::tearDownContext(const DisplayKey& key) {
    auto removed = withLock([&](State& state) -> std::optional<ActiveWallpaper> {
        const auto found = state.contexts.find(key);
        if (found == state.contexts.end()) return std::nullopt;
        // The entry is moved out and erased before teardown, so no other caller can find the
        // surface while it is being stopped.
        ActiveWallpaper entry = std::move(found->second);
        state.contexts.erase(found);
        return entry;
    });
    if (!removed) return false;
    tearDown(*removed);
    return true;
}

std::vector<std::weak_ptr<VideoRenderer>> WallpaperState::tearDownAll() {
    std::vector<ActiveWallpaper> removed = withLock([](State& state) {
        std::vector<ActiveWallpaper> entries;
        // Both maps are emptied in the same locked step, so a UUID can no longer resolve to a
        // surface that has been removed.
        for (auto& [key, entry] : state.contexts) entries.push_back(std::move(entry));
        state.contexts.clear();
        state.keyForWallpaperUUID.clear();
        return entries;
    });
    std::vector<std::weak_ptr<VideoRenderer>> renderers;
    for (const ActiveWallpaper& entry : removed) {
        // The weak pointer is taken before teardown. Once `removed` is destroyed, the registry
        // holds no references, so a pointer that is still live shows that something else keeps
        // that renderer.
        if (entry.renderer) renderers.push_back(entry.renderer);
        tearDown(entry);
    }
    return renderers;
}

std::set<std::uint32_t> WallpaperState::uniqueDisplayIDs() const {
    return withLock([](const State& state) {
        std::set<std::uint32_t> displays;
        for (const auto& [key, entry] : state.contexts)
            if (entry.displayID) displays.insert(*entry.displayID);
        return displays;
    });
}

std::vector<std::pair<std::uint32_t, std::optional<std::string>>> WallpaperState::activeDisplayContexts() const {
    return withLock([](const State& state) {
        std::vector<std::pair<std::uint32_t, std::optional<std::string>>> pairs;
        std::set<std::uint32_t> seen;
        for (const auto& [key, entry] : state.contexts)
            if (entry.displayID && seen.insert(*entry.displayID).second) pairs.emplace_back(*entry.displayID, entry.videoID);
        return pairs;
    });
}

std::size_t WallpaperState::activeContextCount() const {
    // Counts every surface, whereas liveContextCount counts only those that have a renderer.
    return withLock([](const State& state) { return state.contexts.size(); });
}

std::size_t WallpaperState::liveContextCount() const {
    return withLock([](const State& state) {
        std::size_t live = 0;
        for (const auto& [key, entry] : state.contexts)
            if (entry.renderer) ++live;
        return live;
    });
}

bool WallpaperState::hasLiveRenderer(std::uint32_t displayID, bool isPreview) const {
    return withLock([&](const State& state) {
        for (const auto& [key, entry] : state.contexts)
            if (entry.renderer && entry.displayID == displayID && entry.isPreview == isPreview) return true;
        return false;
    });
}

std::optional<std::filesystem::path> WallpaperState::cacheDirectoryURL() const {
    return withLock([](const State& state) { return state.cacheDirectoryURL; });
}
void WallpaperState::setCacheDirectoryURL(std::optional<std::filesystem::path> url) {
    withLock([&](State& state) { state.cacheDirectoryURL = std::move(url); });
}
std::string WallpaperState::presentationMode() const {
    return withLock([](const State& state) { return state.presentationMode; });
}
void WallpaperState::setPresentationMode(std::string mode) {
    withLock([&](State& state) { state.presentationMode = std::move(mode); });
}
std::string WallpaperState::activityState() const {
    return withLock([](const State& state) { return state.activityState; });
}
void WallpaperState::setActivityState(std::string activity) {
    withLock([&](State& state) { state.activityState = std::move(activity); });
}
bool WallpaperState::isDisplayAsleep() const {
    return withLock([](const State& state) { return state.isDisplayAsleep; });
}
void WallpaperState::setDisplayAsleep(bool asleep) {
    withLock([&](State& state) { state.isDisplayAsleep = asleep; });
}
bool WallpaperState::isScreenLocked() const {
    return withLock([](const State& state) { return state.isScreenLocked; });
}
void WallpaperState::setScreenLocked(bool locked) {
    withLock([&](State& state) { state.isScreenLocked = locked; });
}
std::optional<std::filesystem::path> WallpaperState::cachedThumbnailURL() const {
    return withLock([](const State& state) { return state.cachedThumbnailURL; });
}

void WallpaperState::setCachedThumbnailURL(std::optional<std::filesystem::path> url) {
    withLock([&](State& state) { state.cachedThumbnailURL = std::move(url); });
}

std::optional<std::string> WallpaperState::currentVideoID() const {
    return withLock([](const State& state) { return state.currentVideoID; });
}

void WallpaperState::setCurrentVideoID(std::optional<std::string> videoID) {
    withLock([&](State& state) {
        // The thumbnail is cleared only when the ID really changes. Setting "a" while "a" is
        // current keeps it; changing to none clears it.
        if (state.currentVideoID != videoID) state.cachedThumbnailURL.reset();
        state.currentVideoID = videoID;
    });
    // The user defaults are written outside the lock on every call, even when the value is
    // unchanged.
    if (videoID) {
        defaults_.set(currentVideoKey, *videoID);
    } else {
        defaults_.removeObject(currentVideoKey);
    }
}

namespace Lifecycle {
SerialQueue& queue() {
    // Never deleted, like shared(), so the queue outlives any code that still runs during static
    // destruction.
    static auto* queue = new SerialQueue(queueLabel);  // kept for the process
    return *queue;
}
}  // namespace Lifecycle

}  // namespace vividra::extension
