#pragma once
// The looping player of one desktop window, as the engine's rules see it: play at a
// rate, pause, volume and muting, the loop switched on or off, failure and whether the
// first frame is on screen. MpvPlayers embeds libmpv in the window; FakeDesktopPlayers
// are driven by tests.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "Skyloom/Platform/DesktopWindow.hpp"

namespace vividra {

// The state of the loop over the file, with the raw values the diagnostics report.
enum class LoopStatus : std::int64_t {
    unknown = 0,    // the file is still loading
    ready = 1,      // the file loaded; it repeats while looping is on
    failed = 2,     // the file could not be played
    cancelled = 3,  // looping was switched off
};

class DesktopPlayer {
public:
    virtual ~DesktopPlayer() = default;

    // Plays at `rate` (1.0 is normal speed).
    virtual void play(float rate) = 0;
    virtual void pause() = 0;
    // The current rate; 0 while paused.
    virtual float rate() const = 0;
    // 0.0 (silent) to 1.0.
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;
    // Whether the file starts over when it ends (on at creation).
    virtual void setLooping(bool looping) = 0;
    virtual LoopStatus loopStatus() const = 0;
    // The file could not be loaded or decoded.
    virtual bool hasFailed() const = 0;
    // The first video frame has been presented in the window.
    virtual bool isReadyForDisplay() const = 0;
};

class DesktopPlayers {
public:
    virtual ~DesktopPlayers() = default;
    // A paused player of `file`, looping, drawing into `window` with the video filling
    // it (aspect ratio kept, the overflow cropped), never keeping the display awake.
    // What making it waits for runs off the main thread; the task resumes on the main
    // thread. Throws platform::Cancelled when `stop` fires first. `window` outlives the task.
    virtual QCoro::Task<std::unique_ptr<DesktopPlayer>> create(std::filesystem::path file,
                                                               platform::DesktopWindow& window,
                                                               std::stop_token stop) = 0;
};

// libmpv embedded in the window by its native id. The video output is mpv's plain X11
// output where OpenGL is only a software renderer (it costs a third of the CPU of the GPU
// output there), the GPU output otherwise; decoding uses the hardware where it can. The
// renderer question (a helper process) and the core's start run on worker threads.
class MpvPlayers final : public DesktopPlayers {
public:
    QCoro::Task<std::unique_ptr<DesktopPlayer>> create(std::filesystem::path file, platform::DesktopWindow& window,
                                                       std::stop_token stop) override;
};

// Players whose state tests set by hand.
class FakeDesktopPlayers final : public DesktopPlayers {
public:
    struct State {
        std::filesystem::path file;
        bool playing = false;
        float rate = 1.0F;
        float volume = 1.0F;
        bool muted = false;
        bool looping = true;
        bool failed = false;
        bool ready = false;
        bool destroyed = false;
    };

    QCoro::Task<std::unique_ptr<DesktopPlayer>> create(std::filesystem::path file, platform::DesktopWindow& window,
                                                       std::stop_token stop) override;

    // While held, creations wait (as a slow player start does) until `release`, which
    // resumes them in order; one whose stop fired meanwhile then ends with
    // platform::Cancelled.
    void hold() { held_ = true; }
    void release();
    // The creations waiting now.
    std::size_t waiting() const { return waiting_.size(); }

    // Every player created, in order.
    std::vector<std::shared_ptr<State>> created;
    // How new players start: ready at once (the default), failed, or neither.
    bool readyAtCreation = true;
    bool failAtCreation = false;

private:
    struct Wait {
        FakeDesktopPlayers& players;
        bool await_ready() const { return !players.held_; }
        void await_suspend(std::coroutine_handle<> handle) { players.waiting_.push_back(handle); }
        void await_resume() const {}
    };

    bool held_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace vividra
