// A bounded call on a manual scheduler: the work's result, or none once the limit has passed
// or the call was given up, with the limit already counting when the caller hears it began.
#include <chrono>
#include <future>
#include <latch>
#include <memory>

#include <gtest/gtest.h>

#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/BoundedCall.hpp"

using namespace std::chrono_literals;

namespace vividra::extension {
namespace {

TEST(BoundedCallTest, GivesTheResultElseNoneAtTheLimitWhichCountsBeforeTheStartIsTold) {
    platform::ManualScheduler scheduler;
    EXPECT_EQ(BoundedCall<int>().run([] { return std::optional(7); }, scheduler, 5s), 7);
    EXPECT_EQ(scheduler.pending(), 0u) << "the deadline of an answered call goes";

    // Work that answers only once the test is done with it (its abandoned threads hold the latch).
    const auto release = std::make_shared<std::latch>(1);
    const auto stuck = [release] {
        release->wait();
        return std::optional(1);
    };
    // The clock moved past the limit as soon as the start is told ends the wait.
    EXPECT_EQ(BoundedCall<int>().run(stuck, scheduler, 5s, [&] { scheduler.advance(5s); }), std::nullopt);

    const BoundedCall<int> abandoned;
    auto waiting = std::async(std::launch::async, [&] { return abandoned.run(stuck, scheduler, 5s); });
    abandoned.abandon();
    EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::nullopt);
    release->count_down();
}

}  // namespace
}  // namespace vividra::extension
