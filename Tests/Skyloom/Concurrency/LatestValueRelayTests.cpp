// Values handed from other threads to the main thread: coalesced to the latest, one
// queued hand-over at a time.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Skyloom/Concurrency/LatestValueRelay.hpp"
#include "Support/App/EventLoop.hpp"

using vividra::tasks::LatestValueRelay;
namespace test = vividra::test;

TEST(LatestValueRelayTest, AFloodOfValuesReachesTheMainThreadAsItsLatest) {
    std::vector<int> delivered;
    const auto mainThread = std::this_thread::get_id();
    bool onMainThread = true;
    const auto relay = std::make_shared<LatestValueRelay<int>>([&](int value) {
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        delivered.push_back(value);
    });
    // The main thread is not running its loop meanwhile: every value but the last waits.
    std::thread producer([&] {
        for (int value = 1; value <= 10'000; ++value) relay->post(value);
    });
    producer.join();
    ASSERT_TRUE(test::runUntil([&] { return !delivered.empty() && delivered.back() == 10'000; }));
    test::runOneTurn();
    EXPECT_EQ(delivered, std::vector<int>{10'000}) << "one hand-over for the whole flood";
    EXPECT_TRUE(onMainThread);

    relay->post(7);
    ASSERT_TRUE(test::runUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered.back(), 7) << "a later value is handed over again";
}
