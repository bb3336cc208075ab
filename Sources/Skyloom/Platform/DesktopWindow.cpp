// Desktop-level X windows and their fake.
#include "Skyloom/Platform/DesktopWindow.hpp"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <unistd.h>

#include "Skyloom/Platform/X11.hpp"

namespace vividra::platform {
namespace {

class X11DesktopWindow final : public DesktopWindow {
public:
    explicit X11DesktopWindow(const DisplayScreen& screen) : x_(x11::Connection::shared()), frame_(screen.frame) {
        xcb_connection_t* c = x_.get();
        id_ = xcb_generate_id(c);
        const std::uint32_t values[] = {x_.screen()->black_pixel, x_.screen()->black_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, x_.root(), static_cast<std::int16_t>(frame_.x()),
                          static_cast<std::int16_t>(frame_.y()), static_cast<std::uint16_t>(frame_.width()),
                          static_cast<std::uint16_t>(frame_.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x_.screen()->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, values);

        const std::array<std::uint32_t, 1> type{x_.atom("_NET_WM_WINDOW_TYPE_DESKTOP")};
        x_.setCardinals(id_, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, type);
        const std::array<std::uint32_t, 4> state{x_.atom("_NET_WM_STATE_BELOW"), x_.atom("_NET_WM_STATE_STICKY"),
                                                 x_.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                                 x_.atom("_NET_WM_STATE_SKIP_PAGER")};
        x_.setCardinals(id_, "_NET_WM_STATE", XCB_ATOM_ATOM, state);
        const std::array<std::uint32_t, 1> allDesktops{0xFFFFFFFF};
        x_.setCardinals(id_, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, allDesktops);
        // WM_HINTS: input hint false (never focused), normal state.
        const std::array<std::uint32_t, 9> hints{1 | 2, 0, 1, 0, 0, 0, 0, 0, 0};
        x_.setCardinals(id_, "WM_HINTS", XCB_ATOM_WM_HINTS, hints);
        // _MOTIF_WM_HINTS: decorations given, none.
        const std::array<std::uint32_t, 5> motif{2, 0, 0, 0, 0};
        x_.setCardinals(id_, "_MOTIF_WM_HINTS", x_.atom("_MOTIF_WM_HINTS"), motif);
        const std::array<std::uint32_t, 1> pid{static_cast<std::uint32_t>(::getpid())};
        x_.setCardinals(id_, "_NET_WM_PID", XCB_ATOM_CARDINAL, pid);
        constexpr std::string_view title = "Vividra Desktop";
        x_.setBytes(id_, "_NET_WM_NAME", x_.atom("UTF8_STRING"), title);
        x_.setBytes(id_, "WM_NAME", XCB_ATOM_STRING, title);
        x_.setBytes(id_, "WM_CLASS", XCB_ATOM_STRING, std::string_view("vividra-desktop\0Vividra\0", 24));
        setNormalHints();
        setAlpha(0.0);
        // An empty input shape: every click goes to whatever lies below.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id_, 0, 0, 0,
                             nullptr);
        x_.flush();
    }

    ~X11DesktopWindow() override {
        xcb_destroy_window(x_.get(), id_);
        x_.flush();
    }

    std::uint64_t nativeId() const override { return id_; }
    QRect frame() const override { return frame_; }

    void setFrame(const QRect& frame) override {
        frame_ = frame;
        const std::uint32_t values[] = {static_cast<std::uint32_t>(frame.x()), static_cast<std::uint32_t>(frame.y()),
                                        static_cast<std::uint32_t>(frame.width()),
                                        static_cast<std::uint32_t>(frame.height())};
        setNormalHints();
        xcb_configure_window(x_.get(), id_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_clear_area(x_.get(), 1, id_, 0, 0, 0, 0);
        x_.flush();
    }

    double alpha() const override { return alpha_; }

    void setAlpha(double alpha) override {
        alpha_ = std::clamp(alpha, 0.0, 1.0);
        if (closed_) return;
        const std::array<std::uint32_t, 1> opacity{static_cast<std::uint32_t>(std::lround(alpha_ * 0xFFFFFFFF))};
        x_.setCardinals(id_, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, opacity);
        x_.flush();
    }

    void show() override {
        xcb_map_window(x_.get(), id_);
        restack(XCB_STACK_MODE_BELOW);
    }

    void raise() override {
        if (!closed_) restack(XCB_STACK_MODE_ABOVE);
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        xcb_unmap_window(x_.get(), id_);
        x_.flush();
    }

    bool isClosed() const override { return closed_; }
    bool ignoresMouse() const override { return true; }

private:
    void restack(std::uint32_t mode) {
        const std::uint32_t values[] = {mode};
        xcb_configure_window(x_.get(), id_, XCB_CONFIG_WINDOW_STACK_MODE, values);
        x_.flush();
    }

    // WM_NORMAL_HINTS: the position and size are the program's and fixed.
    void setNormalHints() {
        const auto w = static_cast<std::uint32_t>(frame_.width());
        const auto h = static_cast<std::uint32_t>(frame_.height());
        const std::array<std::uint32_t, 18> hints{1 | 2 | 4 | 8 | 16 | 32, static_cast<std::uint32_t>(frame_.x()),
                                                  static_cast<std::uint32_t>(frame_.y()), w, h, w, h, w, h};
        x_.setCardinals(id_, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, hints);
    }

    x11::Connection& x_;
    xcb_window_t id_ = 0;
    QRect frame_;
    double alpha_ = 0.0;
    bool closed_ = false;
};

class FakeDesktopWindow final : public DesktopWindow {
public:
    explicit FakeDesktopWindow(std::shared_ptr<FakeDesktopWindows::State> state) : state_(std::move(state)) {}
    ~FakeDesktopWindow() override { state_->destroyed = true; }

    std::uint64_t nativeId() const override { return 0; }
    QRect frame() const override { return state_->frame; }
    void setFrame(const QRect& frame) override {
        state_->frame = frame;
        ++state_->frameChanges;
    }
    double alpha() const override { return state_->alpha; }
    void setAlpha(double alpha) override { state_->alpha = alpha; }
    void show() override { state_->shown = true; }
    void raise() override { state_->raised = true; }
    void close() override { state_->closed = true; }
    bool isClosed() const override { return state_->closed; }
    bool ignoresMouse() const override { return true; }

private:
    std::shared_ptr<FakeDesktopWindows::State> state_;
};

}  // namespace

std::unique_ptr<DesktopWindow> X11DesktopWindows::create(const DisplayScreen& screen) {
    return std::make_unique<X11DesktopWindow>(screen);
}

std::unique_ptr<DesktopWindow> FakeDesktopWindows::create(const DisplayScreen& screen) {
    auto state = std::make_shared<State>();
    state->frame = screen.frame;
    created.push_back(state);
    return std::make_unique<FakeDesktopWindow>(std::move(state));
}

std::size_t FakeDesktopWindows::open() const {
    return static_cast<std::size_t>(
        std::count_if(created.begin(), created.end(), [](const auto& s) { return !s->closed && !s->destroyed; }));
}

}  // namespace vividra::platform
