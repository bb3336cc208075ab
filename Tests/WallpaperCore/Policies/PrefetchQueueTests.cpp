/*
 * Checks PrefetchQueue, a bounded list of pending addresses plus a bounded warmed set. enqueue
 * appends unseen addresses up to capacity, and next pops the oldest and records it as warmed.
 * Warmed addresses are refused until the set is emptied on overflow.
 */
#include <gtest/gtest.h>

#include "WallpaperCore/Policies/PrefetchQueue.hpp"

using namespace vividra;
using Urls = std::vector<std::string>;

namespace {

TEST(PrefetchQueue, BoundsAreRaisedToOne) {
    // Zero and negative bounds both become 1.
    const PrefetchQueue queue(0, -5);
    EXPECT_EQ(queue.capacity(), 1);
    EXPECT_EQ(queue.memory(), 1);
    EXPECT_EQ(PrefetchQueue::defaultCapacity, 256);
    EXPECT_EQ(PrefetchQueue::defaultMemory, 4096);
}

TEST(PrefetchQueue, EnqueueSkipsRepeatsAndKeepsTheOldestWithinCapacity) {
    PrefetchQueue queue(2, 10);
    // The repeated a is dropped. Once two addresses are pending, c is refused rather than
    // displacing a.
    queue.enqueue({"a", "b", "a"});
    EXPECT_EQ(queue.pending(), (Urls{"a", "b"}));
    queue.enqueue({"c"});
    EXPECT_EQ(queue.pending(), (Urls{"a", "b"}));

    PrefetchQueue wide(5, 10);
    wide.enqueue({"a", "b", "a"});
    EXPECT_EQ(wide.pending(), (Urls{"a", "b"}));
}

TEST(PrefetchQueue, WarmedAddressesAreNotQueuedAgainUntilTheMemoryResets) {
    PrefetchQueue queue(10, 2);
    queue.enqueue({"a", "b", "c"});
    EXPECT_EQ(queue.next(), "a");
    queue.enqueue({"a"});
    EXPECT_EQ(queue.count(), 2u);
    EXPECT_EQ(queue.next(), "b");
    EXPECT_EQ(queue.next(), "c");  // warmed held 2: emptied before c was added
    EXPECT_EQ(queue.warmed(), (std::unordered_set<std::string>{"c"}));
    queue.enqueue({"a", "b", "c"});
    // c is still warmed, so it is refused. a and b were forgotten when the set emptied.
    EXPECT_EQ(queue.pending(), (Urls{"a", "b"}));
}

TEST(PrefetchQueue, EmptyNextAndClearKeepTheWarmedSet) {
    PrefetchQueue queue(4, 4);
    EXPECT_EQ(queue.next(), std::nullopt);
    EXPECT_EQ(queue.warmedCount(), 0u);
    queue.enqueue({"a", "b"});
    queue.next();
    PrefetchQueue copy = queue;
    // clear empties only the pending list, so the warmed a survives. A later next on the empty
    // queue warms nothing.
    queue.clear();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.warmedCount(), 1u);
    EXPECT_EQ(queue.next(), std::nullopt);
    EXPECT_EQ(queue.warmedCount(), 1u);
    EXPECT_EQ(copy.count(), 1u);  // copies are independent
    EXPECT_NE(copy, queue);
}

}  // namespace
