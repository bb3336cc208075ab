// libmpv in a desktop window: one mpv core per player, made and started on a worker
// thread, its events drained on the main thread, the file looping endlessly into the
// window by its X id.
#include "Skyloom/DesktopEngine/DesktopPlayer.hpp"

#include <QGuiApplication>
#include <QPointer>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <string>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/DesktopEngine/OpenGLRenderer.hpp"

namespace vividra {
namespace {

// An mpv core set up for one window and started (mpv_initialize), or none when mpv
// could not be made; destroyed with mpv_terminate_destroy.
struct CoreDeleter {
    void operator()(mpv_handle* mpv) const { mpv_terminate_destroy(mpv); }
};
using Core = std::unique_ptr<mpv_handle, CoreDeleter>;

// Makes and starts the core: blocking work (the core's threads, its audio and video
// set-up), run on a worker thread.
Core startCore(const std::string& wid, bool software) {
    Core mpv(mpv_create());
    if (!mpv) return nullptr;
    const std::pair<const char*, const char*> options[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-cursor", "no"},
        {"cursor-autohide", "no"},
        {"stop-screensaver", "no"},
        {"idle", "yes"},
        {"wid", wid.c_str()},
        {"vo", software ? "x11" : "gpu"},
        {"hwdec", software ? "auto-copy-safe" : "auto-safe"},
        // Each frame thread holds decoded pictures (12 MB apiece at 4K). Four keep a 4K
        // wallpaper at its frame rate; one per core (the default) only adds memory on a
        // many-core machine. The pictures are the same.
        {"vd-lavc-threads", "4"},
        {"keepaspect", "yes"},
        {"panscan", "1.0"},
        {"loop-file", "inf"},
        {"pause", "yes"},
        {"mute", "yes"},
        {"volume", "0"},
        {"audio-display", "no"},
        {"sub-auto", "no"},
    };
    for (const auto& [name, value] : options) mpv_set_option_string(mpv.get(), name, value);
    if (mpv_initialize(mpv.get()) < 0) return nullptr;
    return mpv;
}

class MpvPlayer final : public QObject, public DesktopPlayer {
public:
    // Plays `file` on a started core; a player without a core has failed.
    MpvPlayer(Core core, const std::filesystem::path& file) : mpv_(core.release()) {
        if (!mpv_) {
            failed_ = true;
            return;
        }
        mpv_set_wakeup_callback(mpv_, &MpvPlayer::wakeUp, this);
        const std::string path = file.string();
        const char* command[] = {"loadfile", path.c_str(), nullptr};
        if (mpv_command_async(mpv_, 0, command) < 0) failed_ = true;
    }

    ~MpvPlayer() override {
        if (!mpv_) return;
        mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
        mpv_terminate_destroy(mpv_);
    }

    void play(float rate) override {
        rate_ = rate;
        paused_ = false;
        setDouble("speed", rate);
        setFlag("pause", false);
    }

    void pause() override {
        paused_ = true;
        setFlag("pause", true);
    }

    float rate() const override { return paused_ ? 0.0F : rate_; }

    void setVolume(float volume) override {
        volume_ = volume;
        setDouble("volume", std::clamp(volume, 0.0F, 1.0F) * 100.0);
    }

    float volume() const override { return volume_; }

    void setMuted(bool muted) override {
        muted_ = muted;
        setFlag("mute", muted);
    }

    bool isMuted() const override { return muted_; }

    void setLooping(bool looping) override {
        looping_ = looping;
        if (mpv_) mpv_set_property_string(mpv_, "loop-file", looping ? "inf" : "no");
    }

    LoopStatus loopStatus() const override {
        if (failed_) return LoopStatus::failed;
        if (!looping_) return LoopStatus::cancelled;
        return loaded_ ? LoopStatus::ready : LoopStatus::unknown;
    }

    bool hasFailed() const override { return failed_; }
    bool isReadyForDisplay() const override { return ready_ && !failed_; }

private:
    // Called by mpv on a thread of its own: hand the events to the main thread.
    static void wakeUp(void* context) {
        QPointer<MpvPlayer> player(static_cast<MpvPlayer*>(context));
        tasks::postToMainThread([player] {
            if (player) player->drain();
        });
    }

    void drain() {
        while (mpv_) {
            const mpv_event* event = mpv_wait_event(mpv_, 0);
            switch (event->event_id) {
                case MPV_EVENT_NONE: return;
                case MPV_EVENT_FILE_LOADED: loaded_ = true; break;
                // After a load, playback starts once the first frame is on screen.
                case MPV_EVENT_PLAYBACK_RESTART: ready_ = loaded_; break;
                case MPV_EVENT_END_FILE: {
                    const auto* end = static_cast<const mpv_event_end_file*>(event->data);
                    if (end && end->reason == MPV_END_FILE_REASON_ERROR) failed_ = true;
                    break;
                }
                case MPV_EVENT_SHUTDOWN: failed_ = true; break;
                default: break;
            }
        }
    }

    void setFlag(const char* name, bool value) {
        if (!mpv_) return;
        int flag = value ? 1 : 0;
        mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_FLAG, &flag);
    }

    void setDouble(const char* name, double value) {
        if (mpv_) mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_DOUBLE, &value);
    }

    mpv_handle* mpv_ = nullptr;
    float rate_ = 1.0F;
    float volume_ = 0.0F;
    bool paused_ = true;
    bool muted_ = true;
    bool looping_ = true;
    bool loaded_ = false;
    bool ready_ = false;
    bool failed_ = false;
};

}  // namespace

QCoro::Task<std::unique_ptr<DesktopPlayer>> MpvPlayers::create(std::filesystem::path file,
                                                               platform::DesktopWindow& window,
                                                               std::stop_token stop) {
    // mpv refuses to start unless numbers are formatted the "C" way (set here: the locale
    // is the process's, not a worker's).
    std::setlocale(LC_NUMERIC, "C");
    const std::string wid = std::to_string(window.nativeId());
    const bool software = co_await openGLRenderer::isSoftware(stop);
    Core core = co_await tasks::runBlocking(stop, [wid, software](std::stop_token) { return startCore(wid, software); });
    co_return std::make_unique<MpvPlayer>(std::move(core), file);
}

}  // namespace vividra
