// Players of the engine's tests.
#include "Skyloom/DesktopEngine/DesktopPlayer.hpp"

#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"

namespace vividra {
namespace {

// Shares its State with the test's `created` list, so tests read and change the player through it.
// `destroyed` stays visible after the player is gone.
class FakeDesktopPlayer final : public DesktopPlayer {
public:
    explicit FakeDesktopPlayer(std::shared_ptr<FakeDesktopPlayers::State> state) : state_(std::move(state)) {}
    ~FakeDesktopPlayer() override { state_->destroyed = true; }

    void play(float rate) override {
        state_->playing = true;
        state_->rate = rate;
    }
    void pause() override { state_->playing = false; }
    // Pausing keeps the last rate in the state but reports 0 until the next play.
    float rate() const override { return state_->playing ? state_->rate : 0.0F; }
    void setVolume(float volume) override { state_->volume = volume; }
    float volume() const override { return state_->volume; }
    void setMuted(bool muted) override { state_->muted = muted; }
    bool isMuted() const override { return state_->muted; }
    void setLooping(bool looping) override { state_->looping = looping; }
    LoopStatus loopStatus() const override {
        // Failure outranks looping being off, which outranks readiness.
        if (state_->failed) return LoopStatus::failed;
        if (!state_->looping) return LoopStatus::cancelled;
        return state_->ready ? LoopStatus::ready : LoopStatus::unknown;
    }
    bool hasFailed() const override { return state_->failed; }
    bool isReadyForDisplay() const override { return state_->ready && !state_->failed; }

private:
    std::shared_ptr<FakeDesktopPlayers::State> state_;
};

}  // namespace

QCoro::Task<std::unique_ptr<DesktopPlayer>> FakeDesktopPlayers::create(std::filesystem::path file,
                                                                       platform::DesktopWindow&,
                                                                       std::stop_token stop) {
    // Suspends only while the players are held. The cancellation check comes after the wait and
    // before any state is made, so a creation whose stop fired while it waited never appears in
    // `created`.
    co_await Wait{*this};
    platform::checkCancellation(stop);
    auto state = std::make_shared<State>();
    state->file = file;
    state->ready = readyAtCreation;
    state->failed = failAtCreation;
    created.push_back(state);
    co_return std::make_unique<FakeDesktopPlayer>(std::move(state));
}

void FakeDesktopPlayers::release() {
    held_ = false;
    // waiting_ is swapped for an empty vector before resuming, so any creation that waits again
    // during a resume lands in the fresh vector, not the one being walked.
    for (const std::coroutine_handle<> handle : std::exchange(waiting_, {})) handle.resume();
}

}  // namespace vividra
