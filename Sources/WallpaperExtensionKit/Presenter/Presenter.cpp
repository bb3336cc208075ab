// Surfaces painted into desktop-level X windows.
#include "WallpaperExtensionKit/Presenter/Presenter.hpp"

#include <xcb/shm.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstring>
#include <utility>

#include "Platform/X11/PixelFormat.hpp"
#include "Platform/X11/PutImage.hpp"

namespace vividra::presenter {
namespace {

// Reads events for at most `limit` (the event thread is not running) until `done` holds
// for one of them; the others are dropped.
template <typename Done>
bool awaitEvent(x11::Connection& x, std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
            const bool found = done(event);
            std::free(event);
            if (found) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || x.hasError()) return false;
        pollfd watched{x.fileDescriptor(), POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
}

bool hasProperty(x11::Connection& x, xcb_window_t window, xcb_atom_t property) {
    auto value = x11::reply(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return value && value->type != XCB_NONE;
}

// WM_STATE says Withdrawn (the window manager may keep the property rather than remove it).
bool withdrawn(x11::Connection& x, xcb_window_t window, xcb_atom_t wmState) {
    auto value = x11::reply(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
    if (!value || value->type == XCB_NONE) return true;
    if (xcb_get_property_value_length(value.get()) < 4) return false;
    std::uint32_t state = 0;
    std::memcpy(&state, xcb_get_property_value(value.get()), 4);
    return state == 0;
}

// How long the window manager may take to put a window on screen or to let go of it.
constexpr std::chrono::milliseconds windowManagerLimit{2000};

}  // namespace

Presenter::Presenter(HandBack handBack, const char* display, bool allowSharedMemory)
    : handBack_(std::move(handBack)), x_(display) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw x11::Unavailable("The presenter cannot wait for the X display.");
    if (!x11::rootTakesBgrx(x_)) {
        ::close(wake_);
        throw x11::Unavailable("The X display does not take 32-bit BGRA pixels.");
    }
    depth_ = x_.screen()->root_depth;
    if (allowSharedMemory && x11::offersDescriptorSegments(x_.get())) method_ = Method::sharedMemory;
    gc_ = xcb_generate_id(x_.get());
    xcb_create_gc(x_.get(), gc_, x_.root(), 0, nullptr);
    screens_ = x11::outputs(x_);
    for (const auto& screen : screens_) {
        auto window = std::make_unique<x11::DesktopWindow>(x_, screen.frame, "Wallpaper", std::string_view("WallpaperAgent\0WallpaperAgent\0", 30));
        const std::uint32_t mask[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(x_.get(), window->id(), XCB_CW_EVENT_MASK, mask);
        window->setOpacity(1.0);
        window->showBelow();
        windows_.push_back(std::move(window));
    }
    shownOn_.assign(screens_.size(), std::nullopt);
    x_.sync();
    // The presenter is up once the window manager has put its windows on screen: until then
    // it may still be busy with a window of an earlier presenter that had the same id.
    std::set<xcb_window_t> unmapped;
    for (const auto& window : windows_) unmapped.insert(window->id());
    awaitEvent(x_, windowManagerLimit, [&](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
            unmapped.erase(reinterpret_cast<const xcb_map_notify_event_t*>(event)->window);
        return unmapped.empty();
    });
    corrections_.assign(windows_.size(), 0);
    for (std::size_t screen = 0; screen < windows_.size(); ++screen) keepInPlaceLocked(screen);
    x_.flush();
    events_ = std::jthread([this](const std::stop_token& stop) { handleEvents(stop); });
}

Presenter::~Presenter() {
    events_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    if (events_.joinable()) events_.join();
    ::close(wake_);
    std::lock_guard lock(mutex_);
    for (auto& [id, surface] : surfaces_) releaseLocked(surface);
    withdrawWindowsLocked();
    windows_.clear();
    xcb_free_gc(x_.get(), gc_);
    x_.flush();
}

std::vector<x11::Output> Presenter::screens() const {
    std::lock_guard lock(mutex_);
    return screens_;
}

xcb_window_t Presenter::window(std::size_t screen) const {
    std::lock_guard lock(mutex_);
    return screen < windows_.size() ? windows_[screen]->id() : 0;
}

void Presenter::show(std::uint32_t contextId, std::size_t screen) {
    std::lock_guard lock(mutex_);
    if (screen >= shownOn_.size()) return;
    shownOn_[screen] = contextId;
    const auto found = surfaces_.find(contextId);
    if (found != surfaces_.end() && found->second.shown) {
        paintLocked(screen, found->second, *found->second.shown);
        syncLocked();
    }
}

void Presenter::buffersArrived(std::uint32_t contextId, std::uint32_t generation,
                               const surfaces::PixelLayout& layout, const std::vector<int>& descriptors) {
    if (descriptors.empty() || descriptors.size() > maximumBuffers)
        throw surfaces::SurfaceError("A surface has between one and eight buffers.");
    if (layout.stride % 4 != 0) throw surfaces::SurfaceError("The surface's rows are not whole pixels.");
    std::vector<Buffer> buffers;
    for (const int descriptor : descriptors)
        buffers.push_back(Buffer{surfaces::SharedBuffer::adopt(descriptor, layout, false), 0});

    std::lock_guard lock(mutex_);
    Surface& surface = surfaces_[contextId];
    releaseLocked(surface);
    surface.generation = generation;
    surface.layout = layout;
    surface.buffers = std::move(buffers);
    surface.shown.reset();
    if (method_ != Method::sharedMemory) return;
    for (auto& buffer : surface.buffers) {
        // xcb sends the descriptor to the server and closes it: give it a copy.
        const int copy = ::fcntl(buffer.memory.descriptor(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        const std::uint32_t segment = xcb_generate_id(x_.get());
        if (auto* error = xcb_request_check(x_.get(), xcb_shm_attach_fd_checked(x_.get(), segment, copy, 1))) {
            std::free(error);  // painted with put-image instead
            continue;
        }
        buffer.segment = segment;
    }
}

bool Presenter::frameArrived(std::uint32_t contextId, std::uint32_t generation, int index) {
    std::optional<int> previous;
    {
        std::lock_guard lock(mutex_);
        const auto found = surfaces_.find(contextId);
        if (found == surfaces_.end()) return false;
        Surface& surface = found->second;
        if (generation != surface.generation || index < 0 ||
            static_cast<std::size_t>(index) >= surface.buffers.size() || surface.shown == index)
            return false;
        paintScreensLocked(contextId, surface, index);
        // Once the server has handled the paint it holds no reference to the buffer shown
        // before (nor needs this one until the next exposure).
        syncLocked();
        previous = std::exchange(surface.shown, index);
        ++presented_;
    }
    if (previous && handBack_) handBack_(contextId, generation, *previous);
    return true;
}

void Presenter::invalidated(std::uint32_t contextId) {
    std::lock_guard lock(mutex_);
    const auto found = surfaces_.find(contextId);
    if (found == surfaces_.end()) return;
    releaseLocked(found->second);
    surfaces_.erase(found);
    for (std::size_t screen = 0; screen < shownOn_.size(); ++screen)
        if (shownOn_[screen] == contextId) xcb_clear_area(x_.get(), 0, windows_[screen]->id(), 0, 0, 0, 0);
    x_.flush();
}

std::uint64_t Presenter::framesPresented() const {
    std::lock_guard lock(mutex_);
    return presented_;
}

void Presenter::paintScreensLocked(std::uint32_t contextId, const Surface& surface, int index) {
    for (std::size_t screen = 0; screen < shownOn_.size(); ++screen)
        if (shownOn_[screen] == contextId) paintLocked(screen, surface, index);
}

// The buffer's centre on the window's centre; what falls outside is cut off, what the
// buffer does not cover stays black.
void Presenter::paintLocked(std::size_t screen, const Surface& surface, int index) {
    const Buffer& buffer = surface.buffers[static_cast<std::size_t>(index)];
    const auto& layout = surface.layout;
    const x11::Rect frame = windows_[screen]->frame();
    const int width = std::min(layout.width, frame.width);
    const int height = std::min(layout.height, frame.height);
    const int sourceX = (layout.width - width) / 2, sourceY = (layout.height - height) / 2;
    const int targetX = (frame.width - width) / 2, targetY = (frame.height - height) / 2;
    const xcb_window_t window = windows_[screen]->id();
    xcb_connection_t* c = x_.get();

    if (buffer.segment != 0) {
        xcb_shm_put_image(c, window, gc_, static_cast<std::uint16_t>(layout.stride / 4),
                          static_cast<std::uint16_t>(layout.height), static_cast<std::uint16_t>(sourceX),
                          static_cast<std::uint16_t>(sourceY), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), static_cast<std::int16_t>(targetX),
                          static_cast<std::int16_t>(targetY), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          buffer.segment, 0);
        return;
    }
    const auto stride = static_cast<std::size_t>(layout.stride);
    x11::putImageInBands(c, window, gc_,
                         buffer.memory.pixels() + static_cast<std::size_t>(sourceY) * stride +
                             static_cast<std::size_t>(sourceX) * 4,
                         static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), stride,
                         static_cast<std::int16_t>(targetX), static_cast<std::int16_t>(targetY), depth_);
}

// Waits for the server; events read meanwhile wait in xcb's queue, so the event thread
// is woken to look.
void Presenter::syncLocked() {
    x_.sync();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

// Withdraws the windows the way a window manager expects (unmapped, with the synthetic
// unmap notice) and waits until it has let go of each (WM_STATE removed) before they are
// destroyed. The server hands their ids to the next client, which may be the next
// presenter: a window manager still busy with the old window would take the new one for
// it and unmap it.
void Presenter::withdrawWindowsLocked() {
    const xcb_atom_t wmState = x_.atom("WM_STATE");
    std::set<xcb_window_t> managed;
    for (const auto& window : windows_) {
        if (!hasProperty(x_, window->id(), wmState)) continue;
        managed.insert(window->id());
        xcb_unmap_window(x_.get(), window->id());
        xcb_unmap_notify_event_t notice{};
        notice.response_type = XCB_UNMAP_NOTIFY;
        notice.event = x_.root();
        notice.window = window->id();
        xcb_send_event(x_.get(), 0, x_.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&notice));
    }
    if (managed.empty()) return;
    x_.flush();
    awaitEvent(x_, windowManagerLimit, [&](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (changed->atom == wmState && (changed->state == XCB_PROPERTY_DELETE || withdrawn(x_, changed->window, wmState)))
                managed.erase(changed->window);
        }
        return managed.empty();
    });
}

// A window manager may put a desktop window elsewhere than asked (openbox, just started
// and under load, sometimes frames it at another place, leaving the screen's corner
// uncovered): the window is moved back to its screen's frame, a few times at most so that a
// manager that insists is not fought forever. True when a move was asked for.
bool Presenter::keepInPlaceLocked(std::size_t screen) {
    x11::DesktopWindow& window = *windows_[screen];
    const auto placement = window.placement();
    if (!placement || *placement == window.frame() || corrections_[screen] >= maximumCorrections) return false;
    ++corrections_[screen];
    window.setFrame(window.frame());
    return true;
}

void Presenter::releaseLocked(Surface& surface) {
    for (auto& buffer : surface.buffers)
        if (buffer.segment != 0) xcb_shm_detach(x_.get(), buffer.segment);
    surface.buffers.clear();
    surface.shown.reset();
}

// Repaints a window from the buffer it shows whenever part of it is exposed.
void Presenter::handleEvents(const std::stop_token& stop) {
    pollfd watched[2] = {{x_.fileDescriptor(), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stop.stop_requested()) {
        {
            // Events that a wait for a reply read from the socket are already queued.
            std::lock_guard lock(mutex_);
            if (x_.hasError()) return;
            bool painted = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
                const std::uint8_t type = event->response_type & 0x7F;
                if (type == XCB_CONFIGURE_NOTIFY || type == XCB_REPARENT_NOTIFY || type == XCB_MAP_NOTIFY) {
                    // The window manager placed or moved a window (a configure notice
                    // also comes for its frame moving): put it back on its screen.
                    const xcb_window_t moved = type == XCB_CONFIGURE_NOTIFY
                                                   ? reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window
                                               : type == XCB_REPARENT_NOTIFY
                                                   ? reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window
                                                   : reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
                    for (std::size_t screen = 0; screen < windows_.size(); ++screen)
                        if (windows_[screen]->id() == moved && keepInPlaceLocked(screen)) painted = true;
                }
                if (type == XCB_EXPOSE) {
                    const auto* exposed = reinterpret_cast<const xcb_expose_event_t*>(event);
                    for (std::size_t screen = 0; screen < windows_.size(); ++screen) {
                        if (windows_[screen]->id() != exposed->window || !shownOn_[screen]) continue;
                        const auto found = surfaces_.find(*shownOn_[screen]);
                        if (found != surfaces_.end() && found->second.shown) {
                            paintLocked(screen, found->second, *found->second.shown);
                            painted = true;
                        }
                    }
                }
                std::free(event);
            }
            if (painted) x_.flush();
        }
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
    }
}

}  // namespace vividra::presenter
