#pragma once
// The looping player of one desktop window, as the engine's rules see it: play at a
// rate, pause, volume and muting, the loop switched on or off, failure and whether the
// first frame is on screen. MpvPlayers embeds libmpv in the window; FakeDesktopPlayers
// are driven by tests.

#include <cstdint>
#include <filesystem>
#include <memory>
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
    virtual std::unique_ptr<DesktopPlayer> create(const std::filesystem::path& file,
                                                  platform::DesktopWindow& window) = 0;
};

// libmpv embedded in the window by its native id. The video output is mpv's plain X11
// output where OpenGL is only a software renderer (it costs a third of the CPU of the GPU
// output there), the GPU output otherwise; decoding uses the hardware where it can.
class MpvPlayers final : public DesktopPlayers {
public:
    std::unique_ptr<DesktopPlayer> create(const std::filesystem::path& file,
                                          platform::DesktopWindow& window) override;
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

    std::unique_ptr<DesktopPlayer> create(const std::filesystem::path& file,
                                          platform::DesktopWindow& window) override;

    // Every player created, in order.
    std::vector<std::shared_ptr<State>> created;
    // How new players start: ready at once (the default), failed, or neither.
    bool readyAtCreation = true;
    bool failAtCreation = false;
};

}  // namespace vividra
