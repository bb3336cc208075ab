// Desktop-level X windows and their fake.
#include "Skyloom/Platform/DesktopWindow.hpp"

#include <algorithm>
#include <string_view>

#include "Platform/X11/DesktopWindow.hpp"
#include "Skyloom/Platform/X11.hpp"

namespace vividra::platform {
namespace {

x11::Rect rectOf(const QRect& frame) {
    return x11::Rect{frame.x(), frame.y(), frame.width(), frame.height()};
}

class X11DesktopWindow final : public DesktopWindow {
public:
    // The class string holds two NUL-terminated parts. The explicit length of 24 keeps the
    // embedded NULs, which a plain C string would cut off at the first one.
    explicit X11DesktopWindow(const DisplayScreen& screen)
        : window_(x11::shared(), rectOf(screen.frame), "Vividra Desktop",
                  std::string_view("vividra-desktop\0Vividra\0", 24)),
          frame_(screen.frame) {}

    std::uint64_t nativeId() const override { return window_.id(); }
    QRect frame() const override { return frame_; }

    void setFrame(const QRect& frame) override {
        // frame() answers from this copy rather than asking the server.
        frame_ = frame;
        window_.setFrame(rectOf(frame));
    }

    double alpha() const override { return alpha_; }

    void setAlpha(double alpha) override {
        // The clamped value is kept even after closing, but it is sent to the window only while
        // the window is open.
        alpha_ = std::clamp(alpha, 0.0, 1.0);
        if (!closed_) window_.setOpacity(alpha_);
    }

    void show() override { window_.showBelow(); }

    void raise() override {
        if (!closed_) window_.raise();
    }

    void close() override {
        // Closing twice does nothing; the window is only hidden here and goes away with the
        // object.
        if (closed_) return;
        closed_ = true;
        window_.hide();
    }

    bool isClosed() const override { return closed_; }
    bool ignoresMouse() const override { return true; }

private:
    x11::DesktopWindow window_;
    QRect frame_;
    double alpha_ = 0.0;
    bool closed_ = false;
};

class FakeDesktopWindow final : public DesktopWindow {
public:
    explicit FakeDesktopWindow(std::shared_ptr<FakeDesktopWindows::State> state) : state_(std::move(state)) {}
    // Marks the shared record, so tests can see that the window was released even after the
    // session drops it.
    ~FakeDesktopWindow() override { state_->destroyed = true; }

    std::uint64_t nativeId() const override { return 0; }
    QRect frame() const override { return state_->frame; }
    void setFrame(const QRect& frame) override {
        state_->frame = frame;
        ++state_->frameChanges;
    }
    double alpha() const override { return state_->alpha; }
    // Stored as given, without the clamping the X11 window applies.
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
    // The record is shared between the factory's list and the window, so it outlives whichever of
    // them is released first.
    auto state = std::make_shared<State>();
    state->frame = screen.frame;
    created.push_back(state);
    return std::make_unique<FakeDesktopWindow>(std::move(state));
}

std::size_t FakeDesktopWindows::open() const {
    // A window counts as open until it is either closed or destroyed.
    return static_cast<std::size_t>(
        std::count_if(created.begin(), created.end(), [](const auto& s) { return !s->closed && !s->destroyed; }));
}

}  // namespace vividra::platform
