// The view task: a run per key, each new run stopping the one before it first, the last
// one stopped when the task goes, and nothing written by a stopped run.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Views/Support/ViewTask.hpp"
#include "Support/App/EventLoop.hpp"

using namespace vividra;
using namespace std::chrono_literals;

namespace {

// Each run records its key and stop token, waits a second on the manual scheduler and
// answers its key.
struct Runs {
    platform::ManualScheduler scheduler;
    std::vector<QVariant> keys;
    std::vector<std::stop_token> stops;
    // How many runs had been stopped when each run began.
    std::vector<std::size_t> stoppedAtStart;

    std::size_t stopped() const {
        return static_cast<std::size_t>(std::ranges::count_if(stops, [](const auto& stop) { return stop.stop_requested(); }));
    }

    ViewTask::Work work() {
        return [this](QVariant key, std::stop_token stop) -> QCoro::Task<QVariant> {
            stoppedAtStart.push_back(stopped());
            keys.push_back(key);
            stops.push_back(stop);
            co_await tasks::sleep(scheduler, 1s, stop);
            co_return key;
        };
    }
};

}  // namespace

TEST(ViewTaskTest, AKeyChangedTwiceInOneTurnStopsEachEarlierRunFirst) {
    Runs runs;
    auto task = std::make_unique<ViewTask>();
    task->setWork(runs.work());
    task->setKey(QStringLiteral("a"));
    task->componentComplete();
    ASSERT_EQ(runs.keys.size(), 1u);
    EXPECT_TRUE(task->running());

    task->setKey(QStringLiteral("b"));
    task->setKey(QStringLiteral("c"));
    ASSERT_EQ(runs.keys, (std::vector<QVariant>{"a", "b", "c"}));
    EXPECT_EQ(runs.stoppedAtStart, (std::vector<std::size_t>{0, 1, 2})) << "each run began after the one before stopped";
    EXPECT_FALSE(runs.stops[2].stop_requested());

    task->setKey(QStringLiteral("c"));
    EXPECT_EQ(runs.keys.size(), 3u) << "an equal key starts no run";

    task.reset();
    EXPECT_TRUE(runs.stops[2].stop_requested()) << "destruction stops the last run";
    runs.scheduler.advance(1s);
    test::runOneTurn();
}

TEST(ViewTaskTest, OnlyTheCurrentRunWritesItsResult) {
    Runs runs;
    ViewTask task;
    task.setWork(runs.work());
    task.setKey(1);
    task.componentComplete();
    QSignalSpy results(&task, &ViewTask::resultChanged);
    task.setKey(2);
    runs.scheduler.advance(1s);
    ASSERT_TRUE(test::runUntil([&] { return !task.running(); }));
    test::runOneTurn();
    EXPECT_EQ(results.count(), 1) << "the stopped run wrote nothing";
    EXPECT_EQ(task.result(), QVariant(2));
}

TEST(ViewTaskTest, ARunIsNotStartedBeforeTheViewIsComplete) {
    Runs runs;
    auto task = std::make_unique<ViewTask>();
    task->setWork(runs.work());
    task->setKey(1);
    task->setKey(2);
    EXPECT_TRUE(runs.keys.empty());
    task->componentComplete();
    EXPECT_EQ(runs.keys, std::vector<QVariant>{2});
    // The stopped run ends at the next turn.
    task.reset();
    test::runOneTurn();
}
