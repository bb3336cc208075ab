// The update request as the fake agent sends it, on real renderers: the presentation mode
// and activity state by their case names (defaults when missing) and the lock flag in the
// registry, the policy applied to the playing surface (animated only for a change of mode
// while active, and only when the desktop always pauses; each connection compares with its
// own previous mode), the log line with the peer's pid, and the shuffle frequency passed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "SkyloomExtension/Host/HandlerFixture.hpp"

namespace vividra::extension {

struct ShuffleControllerTestAccess {
    static void drain(ShuffleController& controller) { controller.queue_.sync([] {}); }
};

namespace {

using handlerTest::HandlerFixture;
using handlerTest::Link;
using ::testing::IsEmpty;
using kit::Value;
using Update = kit::agentRequests::Update;

class SurfaceUpdateTest : public HandlerFixture {
protected:
    kit::CallResult update(Link& link, std::optional<Value> request) {
        return link.call("updateWithId:request:reply:",
                         {kit::agentRequests::surfaceID({}), request.value_or(Value::none())});
    }
    kit::CallResult update(Link& link, Update request) { return update(link, kit::agentRequests::updateRequest(request)); }
    kit::CallResult update(Update request) { return update(first, std::move(request)); }
    // How often the renderer's level changed as `change` says ("full → paused animated=true").
    int changes(const VideoRenderer& renderer, const std::string& change) const {
        return count(fmt::format("  [applyPolicy #{}] {}", renderer.debugID(), change));
    }
};

TEST_F(SurfaceUpdateTest, TheModeActivityAndLockFlagOfTheLastUpdateReachTheRegistry) {
    handler->setConnectionPID(4242);
    struct Case {
        std::optional<Value> request;
        const char* mode;
        const char* activity;
    };
    const Case cases[] = {
        {kit::agentRequests::updateRequest({.presentationMode = "locked", .activityState = "active"}), "locked", "active"},
        {kit::agentRequests::updateRequest({.presentationMode = "idle", .activityState = "suspended"}), "idle", "suspended"},
        {kit::agentRequests::updateRequest({.presentationMode = "locked", .activityState = std::nullopt}), "locked", "active"},
        {kit::agentRequests::updateRequest({.presentationMode = std::nullopt, .activityState = "inactive"}), "default",
         "inactive"},
        {std::nullopt, "default", "active"},
        // A case with a payload is known by its name.
        {Value::object({kit::ObjectStyle::classInstance, "WallpaperUpdateRequestXPC", "",
                        {{"presentationMode", Value::enumeration("custom", Value::text("x"))}}}),
         "custom", "active"},
    };
    for (const Case& c : cases) {
        const kit::CallResult result = update(first, c.request);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.arguments(), kit::List{Value::none()}) << "never an error";
        EXPECT_EQ(state.presentationMode(), c.mode);
        EXPECT_EQ(state.activityState(), c.activity);
        EXPECT_EQ(state.isScreenLocked(), std::string_view(c.mode) == "locked") << c.mode;
        EXPECT_EQ(handler->previousPresentationMode(), c.mode);
        EXPECT_GE(count(fmt::format("=== UPDATE (desktop pid 4242) === mode: {}, activity: {}\n", c.mode, c.activity)), 1);
    }
    EXPECT_THAT(first.agent->faults(), IsEmpty());
}

TEST_F(SurfaceUpdateTest, WithTheDesktopAlwaysPausedTheScreenSaversIdleModePlaysAndDefaultPauses) {
    writePrefs(R"({"userPaused":false,"alwaysPauseDesktop":true,"pauseWhenOccluded":false,"desktopOccluded":false,)"
               R"("screenSaverIsOurs":true})");
    prefs.reload();
    auto renderer = surface(66, "V", "S");
    ASSERT_EQ(settled(*renderer), PlaybackPolicy::full);

    ASSERT_TRUE(update({.presentationMode = "default"}).ok());
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::paused);
    EXPECT_EQ(changes(*renderer, "full → paused animated=false"), 1) << "the same mode as before: not animated";

    ASSERT_TRUE(update({.presentationMode = "idle"}).ok());
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::full);
    EXPECT_EQ(changes(*renderer, "paused → full animated=true"), 1) << "a change of mode while active";
    EXPECT_FALSE(renderer->isPaused());

    ASSERT_TRUE(update({.presentationMode = "default", .activityState = "inactive"}).ok());
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::paused);
    EXPECT_EQ(changes(*renderer, "full → paused animated=false"), 2) << "not active: not animated";

    // Each connection compares with its own previous mode: "default" before its first update.
    Link& other = connect();
    ASSERT_TRUE(update(other, Update{.presentationMode = "idle"}).ok());
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::full);
    EXPECT_EQ(changes(*renderer, "paused → full animated=true"), 2);
    ASSERT_TRUE(update(first, Update{.presentationMode = "idle"}).ok());
    EXPECT_EQ(first.handler->previousPresentationMode(), "idle");
    EXPECT_EQ(other.handler->previousPresentationMode(), "idle");
}

TEST_F(SurfaceUpdateTest, WithoutTheDesktopAlwaysPausedNothingIsAnimated) {
    auto renderer = surface(66, "V", "S");
    ASSERT_TRUE(update({.presentationMode = "idle"}).ok());  // idle, and the screen saver is not ours
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::paused);
    ASSERT_TRUE(update({.presentationMode = "default"}).ok());
    EXPECT_EQ(settled(*renderer), PlaybackPolicy::full);
    EXPECT_EQ(changes(*renderer, "full → paused animated=false"), 1);
    EXPECT_EQ(changes(*renderer, "paused → full animated=false"), 1);
    EXPECT_EQ(count("animated=true"), 0);
}

TEST_F(SurfaceUpdateTest, AShuffleFrequencyPickedInTheSettingsRearmsTheShuffleTimer) {
    for (const char* name : {"one.mp4", "two.mp4"}) {
        ASSERT_TRUE(library.addVideo(test::clip("policy.mp4", 64, 36, 10, 1.0), std::string(name)));
    }
    shuffle->noteAcquire("shuffle-all", "onWakeup");
    shuffle->resolveChoice("shuffle-all");

    ASSERT_TRUE(update({.presentationMode = "default"}).ok());
    EXPECT_EQ(shuffle->state().frequency, ShuffleFrequencyID::onWakeup) << "no picker: unchanged";
    ASSERT_TRUE(update({.shuffleFrequency = "hourly"}).ok());
    EXPECT_EQ(shuffle->state().frequency, ShuffleFrequencyID::onWakeup) << "not a frequency: unchanged";

    ASSERT_TRUE(update({.shuffleFrequency = "fiveMinutes"}).ok());
    EXPECT_EQ(shuffle->state().frequency, ShuffleFrequencyID::fiveMinutes);
    EXPECT_EQ(count("[Shuffle] frequency changed → fiveMinutes"), 1);
    // The timer is armed on the shuffle queue, a full interval from then.
    ShuffleControllerTestAccess::drain(*shuffle);
    scheduler.advance(std::chrono::seconds(299));
    ShuffleControllerTestAccess::drain(*shuffle);
    EXPECT_EQ(count("(timer)"), 0);
    scheduler.advance(std::chrono::seconds(1));
    ShuffleControllerTestAccess::drain(*shuffle);
    EXPECT_EQ(count("(timer)"), 1) << "advanced by the new timer";
}

}  // namespace
}  // namespace vividra::extension
