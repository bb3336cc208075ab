#pragma once
// The agent's presenter: one desktop-level X window per screen, each showing the surface
// the agent put there. It takes a surface's shared buffers once, paints the buffer each
// frame message names (MIT-SHM from the buffer's descriptor where the display offers it,
// else put-image) and hands the buffer shown before back to the extension.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/X11/Connection.hpp"
#include "Platform/X11/DesktopWindow.hpp"
#include "Platform/X11/Outputs.hpp"
#include "WallpaperExtensionKit/Surfaces/SharedBuffer.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

namespace vividra::presenter {

class Presenter final : public surfaces::SurfacePresenter {
public:
    enum class Method { sharedMemory, putImage };
    // Hands buffer `index` of set `generation` of a surface back to the extension.
    using HandBack = std::function<void(std::uint32_t contextId, std::uint32_t generation, int index)>;

    static constexpr std::size_t maximumBuffers = 8;

    // Connects to `display` (nullptr: $DISPLAY) and shows one black desktop window per
    // screen. Throws x11::Unavailable without a display or one that does not take 32-bit
    // BGRA pixels. `handBack` runs on the caller of `frameArrived`, outside the lock.
    explicit Presenter(HandBack handBack, const char* display = nullptr, bool allowSharedMemory = true);
    ~Presenter() override;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    std::vector<x11::Output> screens() const;
    xcb_window_t window(std::size_t screen) const;
    Method method() const { return method_; }

    // The window of `screen` shows surface `contextId` from its next frame on.
    void show(std::uint32_t contextId, std::size_t screen);

    // The surface channel's messages. Any thread.
    // A surface's buffers for a new pixel size, replacing its earlier set (whose shown
    // buffer the extension no longer counts: it is not handed back). Each descriptor is
    // checked (a sealed memfd as large as the layout needs) and duplicated; the caller
    // keeps its own. Throws surfaces::SurfaceError, taking none, when one is refused.
    void buffersArrived(std::uint32_t contextId, std::uint32_t generation, const surfaces::PixelLayout& layout,
                        const std::vector<int>& descriptors) override;
    // Buffer `index` of set `generation` holds a new frame: painted at once into the
    // windows showing the surface; the buffer shown before is handed back. False (nothing
    // painted, nothing handed back) when it is not one of the surface's current buffers,
    // or it is the buffer already shown (the extension does not own it).
    bool frameArrived(std::uint32_t contextId, std::uint32_t generation, int index) override;
    // The surface ends: its buffers go and its windows turn black.
    void invalidated(std::uint32_t contextId) override;

    std::uint64_t framesPresented() const;

private:
    struct Buffer {
        surfaces::SharedBuffer memory;
        std::uint32_t segment = 0;  // the MIT-SHM segment, 0 when painted with put-image
    };
    struct Surface {
        std::uint32_t generation = 0;
        surfaces::PixelLayout layout;
        std::vector<Buffer> buffers;
        std::optional<int> shown;
    };

    void paintLocked(std::size_t screen, const Surface& surface, int index);
    void paintScreensLocked(std::uint32_t contextId, const Surface& surface, int index);
    void syncLocked();
    void releaseLocked(Surface& surface);
    void withdrawWindowsLocked();
    bool keepInPlaceLocked(std::size_t screen);
    void handleEvents(const std::stop_token& stop);

    const HandBack handBack_;
    mutable std::mutex mutex_;
    x11::Connection x_;
    std::vector<x11::Output> screens_;
    std::vector<std::unique_ptr<x11::DesktopWindow>> windows_;
    std::vector<std::optional<std::uint32_t>> shownOn_;  // per screen: the surface it shows
    static constexpr int maximumCorrections = 8;
    std::vector<int> corrections_;  // per screen: moves back into place so far
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 0;
    Method method_ = Method::putImage;
    std::map<std::uint32_t, Surface> surfaces_;
    std::uint64_t presented_ = 0;
    int wake_ = -1;  // an eventfd that ends the event thread
    std::jthread events_;
};

}  // namespace vividra::presenter
