/*
 * Checks that the queue hands items out in the order they were pushed, refuses new ones once
 * closed, and still gives out what it holds before it reports the end.
 */
#include "work_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace nolt {
namespace {

TEST(WorkQueue, HandsOutInOrderAndDrainsAfterClose) {
    WorkQueue<std::string> queue;
    EXPECT_TRUE(queue.push("a"));
    EXPECT_TRUE(queue.push("b"));
    queue.close();
    queue.close();  // twice is harmless
    EXPECT_TRUE(queue.closed());
    EXPECT_FALSE(queue.push("late"));  // dropped
    EXPECT_EQ(queue.pop(), "a");
    EXPECT_EQ(queue.pop(), "b");
    EXPECT_EQ(queue.pop(), std::nullopt);
    EXPECT_EQ(queue.pop(), std::nullopt);  // stays ended
}

TEST(WorkQueue, WaitingWorkersGetEveryItemThenEnd) {
    WorkQueue<int> queue;
    // Sized before the threads start, as each keeps a reference to its own element.
    std::vector<std::vector<int>> taken(3);
    std::vector<std::thread> workers;
    for (auto& mine : taken)
        workers.emplace_back([&queue, &mine] {
            while (auto item = queue.pop()) mine.push_back(*item);
        });
    constexpr int kItems = 1000;
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(queue.push(i));
    queue.close();
    for (auto& w : workers) w.join();  // would hang if a closed queue kept a worker waiting

    std::vector<int> all;
    for (const auto& mine : taken) {
        // How the items are split between workers is left open, but each worker's share must rise.
        for (std::size_t i = 1; i < mine.size(); ++i) EXPECT_LT(mine[i - 1], mine[i]) << "each worker sees the order";
        all.insert(all.end(), mine.begin(), mine.end());
    }
    // Sorted, the shares must give 0 to 999, so a lost or doubled item shows.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(all[i], i);
}

}  // namespace
}  // namespace nolt
