#pragma once
// The agent's acquisition of a surface: the creation request read (geometry, choice, cache
// folder), the choice resolved through shuffle and the managed desktop, the surface reused
// or created with its remote context and root layer, the reply, and the renderer created or
// switched with a fresh still written behind it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Library/VariantSelection.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "SkyloomExtension/Snapshots/FirstContent.hpp"
#include "SkyloomExtension/Snapshots/RemoteObjects.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::extension {

class ManagedDesktop;
class ShuffleController;
class SurfaceTeardown;
class WallpaperPrefs;

// What a creation request carries, read by its reflection; defaults where it says nothing.
struct CreationValues {
    static constexpr layers::Size defaultSize{2560.0, 1440.0};
    static constexpr double defaultScale = 2.0;

    layers::Size size = defaultSize;
    double scaleFactor = defaultScale;
    std::optional<std::uint32_t> displayID;
    bool isPreview = false;
    std::optional<std::filesystem::path> cacheDirectory;
    std::optional<std::string> requestedChoice;
    // Whether the choice came from the description text rather than the descriptor.
    bool choiceFromDescription = false;
    std::vector<kit::Url> files;
};

namespace creationRequest {

// The walks over the request object: geometry, preview flag and cache folder from the
// children of every top child; choice and files from the first top child's "descriptor";
// the description fallback `identifier: "…"` when that gave no choice.
CreationValues read(const std::optional<kit::Value>& request);

// The text after the first `identifier: "` up to the next quotation mark; none without both.
std::optional<std::string> describedIdentifier(std::string_view description);

// Whether a size and scale from the agent make a surface: finite and above 0, and each
// side times the scale at most `maximumPixels`.
inline constexpr double maximumPixels = 16'384;
bool isUsableGeometry(layers::Size size, double scaleFactor);

}  // namespace creationRequest

// Everything an acquisition reads and changes. Unset: the shared objects of the process,
// remote contexts through the surface channels, the queues' default scheduler, the system
// clock, the shared worker pool, the policy recompute and the shared log.
struct AcquisitionEnvironment {
    WallpaperState* state = nullptr;
    ShuffleController* shuffle = nullptr;
    ManagedDesktop* desktop = nullptr;
    SurfaceTeardown* teardown = nullptr;
    WallpaperPrefs* prefs = nullptr;
    // The video lookup, the still cache, the Documents folder of the flag files.
    FirstContentSources content;
    RemoteObjectSources objects;
    VariantSelectorSources variantSources;
    // A remote context, with the option "displayId" when one is given; none when it cannot
    // be made.
    std::function<std::shared_ptr<RemoteContext>(std::optional<std::uint32_t>)> makeContext;
    platform::Scheduler* scheduler = nullptr;
    const platform::Clock* clock = nullptr;
    WorkerPool* pool = nullptr;
    std::function<void()> recomputePolicy;
    ExtensionLog* log = nullptr;
};

// What the handler of the connection gives an acquisition: its peer's process id and where
// the preview flag of the request goes (the handler's `acquiredAsPreview`).
struct AcquisitionCaller {
    std::int32_t connectionPID = -1;
    std::function<void(bool)> setAcquiredAsPreview;
};

class SurfaceAcquisition {
public:
    using Environment = AcquisitionEnvironment;
    static constexpr const char* errorDomain = "SkyloomExtension";
    static constexpr std::int64_t objectFailedCode = 3;
    static constexpr std::int64_t contextFailedCode = 4;
    static constexpr const char* contextFailedText = "Failed to create remote CAContext";
    // A warm start's reply waits for the new renderer's first frame at most this long.
    static constexpr std::chrono::seconds firstFrameLimit{8};

    using Caller = AcquisitionCaller;

    explicit SurfaceAcquisition(Environment environment = {});
    SurfaceAcquisition(const SurfaceAcquisition&) = delete;
    SurfaceAcquisition& operator=(const SurfaceAcquisition&) = delete;

    // The process's acquisition over the shared objects; never destroyed.
    static SurfaceAcquisition& shared();

    // "00000000-0000-0000-0000-" and the display id in twelve lower-case hexadecimal digits,
    // as the surface UUID's upper-case text.
    static std::string fallbackSurfaceUUID(std::uint32_t displayID);

    // On the lifecycle queue: the whole acquisition; `reply` answers once, here or from the
    // renderer's creation.
    void acquireBody(std::optional<kit::Value> id, std::optional<kit::Value> request, kit::ObjectReply reply,
                     Caller caller = {});

private:
    struct Acquire;
    void reuse(Acquire& acquire, const ActiveWallpaper& wallpaper);
    void create(Acquire& acquire);
    void stillOnly(Acquire& acquire, const std::optional<ActiveWallpaper>& wallpaper);
    // The new context with its root layer; none (error 4 replied) when it cannot be made.
    std::optional<std::pair<std::shared_ptr<RemoteContext>, std::shared_ptr<layers::Layer>>> makeSurface(
        Acquire& acquire, bool withStill, bool logFailure);
    void startRendererCreation(Acquire& acquire, std::shared_ptr<layers::Layer> root, kit::Value remoteContext,
                               bool coldStart, VideoRenderer::VariantSelector selector);
    void startSwapCreation(Acquire& acquire, std::shared_ptr<layers::Layer> root, VideoRenderer::VariantSelector selector);
    void startStillRefresh(const Acquire& acquire);
    // A renderer for the surface `key`; none after `failureLine` and the error, the claim let go.
    std::shared_ptr<VideoRenderer> createRenderer(const std::shared_ptr<layers::Layer>& root,
                                                  const std::filesystem::path& videoURL,
                                                  const std::shared_ptr<const media::Image>& still,
                                                  const DisplayKey& key, std::string_view failureLine);
    void setActive() const;
    void recompute() const;

    Environment environment_;
    ExtensionLog& log_;
};

}  // namespace vividra::extension
