#pragma once
// The registry of the surfaces the agent acquired (their remote context, root layer,
// renderer and what they show), the presentation state the agent reports, and the
// lifecycle queue on which every surface request runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"
#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"

namespace vividra::extension {

// The key of one acquired surface: its display and the surface's UUID from the agent.
struct DisplayKey {
    std::uint32_t displayID = 0;
    std::string surfaceUUID;

    bool operator==(const DisplayKey&) const = default;
};

}  // namespace vividra::extension

template <>
struct std::hash<vividra::extension::DisplayKey> {
    std::size_t operator()(const vividra::extension::DisplayKey& key) const noexcept;
};

namespace vividra::extension {

using RemoteContext = surfaces::RemoteContext;

// One acquired surface as the registry keeps it (a copy; stored entries change only
// through the registry).
struct ActiveWallpaper {
    std::shared_ptr<RemoteContext> caContext;
    std::uint32_t contextId = 0;
    std::shared_ptr<layers::Layer> rootLayer;
    std::shared_ptr<VideoRenderer> renderer;
    std::optional<std::uint32_t> displayID;
    std::optional<std::string> videoID;
    bool isPreview = false;
    layers::Size destSize;
    double scaleFactor = 1.0;
    bool rendererPending = false;
};

// Sends "invalidate" to the context; nothing for none.
void invalidateRemoteContext(const std::shared_ptr<RemoteContext>& context);

class WallpaperState {
public:
    static constexpr const char* currentVideoKey = "selectedVideoID";

    // The current video starts as the text stored under "selectedVideoID" in `defaults`.
    explicit WallpaperState(platform::UserDefaults& defaults, ExtensionLog& log = ExtensionLog::shared());
    WallpaperState(const WallpaperState&) = delete;
    WallpaperState& operator=(const WallpaperState&) = delete;

    // The process's registry on the extension's standard user defaults; never destroyed.
    static WallpaperState& shared();

    std::optional<ActiveWallpaper> context(const DisplayKey& key) const;
    void installContext(ActiveWallpaper wallpaper, const DisplayKey& key);
    // True (and the entry marked pending) only for an entry without a renderer and without
    // a creation pending.
    bool claimRendererCreate(const DisplayKey& key);
    void clearRendererPending(const DisplayKey& key);

    // What `setRenderer` did: stored (with the renderer it replaced, if any), or not stored
    // because the surface has gone; the caller then stops the renderer it made.
    struct SetRendererResult {
        bool stored = false;
        std::shared_ptr<VideoRenderer> replaced;
    };
    SetRendererResult setRenderer(std::shared_ptr<VideoRenderer> renderer, std::optional<std::string> videoID,
                                  const DisplayKey& key);
    // The updated entry when the size or scale differs (exact comparison); none otherwise.
    std::optional<ActiveWallpaper> updateGeometryIfChanged(layers::Size destSize, double scaleFactor,
                                                           const DisplayKey& key);
    void updateVideoID(std::optional<std::string> videoID, const DisplayKey& key);

    // These call `body` after the lock is let go, on a snapshot taken inside it.
    void forEachRenderer(const std::function<void(const std::shared_ptr<VideoRenderer>&)>& body) const;
    void forContexts(const std::function<void(const ActiveWallpaper&)>& body) const;
    void forRenderers(std::uint32_t displayID, const std::function<void(const std::shared_ptr<VideoRenderer>&)>& body) const;

    bool hasContext(const std::string& videoID) const;
    std::vector<std::shared_ptr<VideoRenderer>> renderers(const std::string& videoID) const;
    // Removes every surface showing `videoID`, then stops each one's renderer and invalidates
    // its context; the removed surfaces' displays in that order.
    std::vector<std::optional<std::uint32_t>> removeContexts(const std::string& videoID);

    void registerWallpaperID(const std::string& uuid, const DisplayKey& key);
    std::optional<DisplayKey> resolveWallpaperKey(const std::string& uuid) const;
    void forgetWallpaperID(const std::string& uuid);
    // Removes the surface, then stops its renderer and invalidates its context; false when
    // there was none.
    bool tearDownContext(const DisplayKey& key);
    // Removes every surface, then stops each renderer and invalidates each context (the
    // process is ending); the renderers that were removed, so the caller can see them go.
    std::vector<std::weak_ptr<VideoRenderer>> tearDownAll();

    std::set<std::uint32_t> uniqueDisplayIDs() const;
    // One pair per display with a surface; of several surfaces the first met gives the video.
    std::vector<std::pair<std::uint32_t, std::optional<std::string>>> activeDisplayContexts() const;
    std::size_t activeContextCount() const;
    std::size_t liveContextCount() const;
    bool hasLiveRenderer(std::uint32_t displayID, bool isPreview) const;

    std::optional<std::filesystem::path> cacheDirectoryURL() const;
    void setCacheDirectoryURL(std::optional<std::filesystem::path> url);
    std::string presentationMode() const;
    void setPresentationMode(std::string mode);
    std::string activityState() const;
    void setActivityState(std::string state);
    bool isDisplayAsleep() const;
    void setDisplayAsleep(bool asleep);
    bool isScreenLocked() const;
    void setScreenLocked(bool locked);
    std::optional<std::string> currentVideoID() const;
    // Stored, then written under "selectedVideoID" (none removes the key).
    void setCurrentVideoID(std::optional<std::string> videoID);
    // The settings thumbnail made for the current video; cleared when the current video changes.
    std::optional<std::filesystem::path> cachedThumbnailURL() const;
    void setCachedThumbnailURL(std::optional<std::filesystem::path> url);

private:
    struct State {
        std::unordered_map<DisplayKey, ActiveWallpaper> contexts;
        std::unordered_map<std::string, DisplayKey> keyForWallpaperUUID;
        std::optional<std::filesystem::path> cacheDirectoryURL;
        std::optional<std::string> currentVideoID;
        std::optional<std::filesystem::path> cachedThumbnailURL;
        std::string presentationMode = "active";
        std::string activityState = "active";
        bool isDisplayAsleep = false;
        bool isScreenLocked = false;
    };

    template <typename Work>
    auto withLock(Work work) const {
        std::lock_guard guard(lock_);
        return work(state_);
    }
    template <typename Work>
    auto withLock(Work work) {
        std::lock_guard guard(lock_);
        return work(state_);
    }

    platform::UserDefaults& defaults_;
    ExtensionLog& log_;
    mutable std::mutex lock_;
    State state_;
};

// The serial queue of the agent's surface requests.
namespace Lifecycle {
inline constexpr const char* queueLabel = "vov.azizid.Adarevo.lifecycle";
// Made on first use, kept for the process.
SerialQueue& queue();
}  // namespace Lifecycle

}  // namespace vividra::extension
