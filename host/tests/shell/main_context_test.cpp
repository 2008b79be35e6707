// The shell's one way onto the main loop: work from any thread runs on the main context.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <glib.h>

#include "main_context.hpp"

namespace {

// Holds the default main context on this thread, as the shell's event loop does.
struct MainContextOwner {
    MainContextOwner() { g_main_context_acquire(g_main_context_default()); }
    ~MainContextOwner() { g_main_context_release(g_main_context_default()); }
    // Runs whatever is queued.
    void drain() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

TEST(MainContext, OnTheMainContextTheWorkRunsAtOnce) {
    MainContextOwner owner;
    ASSERT_TRUE(nolt::on_main_context());
    bool ran = false;
    nolt::run_on_main([&] { ran = true; });
    EXPECT_TRUE(ran);
    owner.drain();
}

TEST(MainContext, FromAnotherThreadTheWorkIsQueuedToTheMainContextInOrder) {
    MainContextOwner owner;
    const auto main_thread = std::this_thread::get_id();
    std::vector<int> order;
    std::vector<std::thread::id> ran_on;
    std::thread([&] {
        EXPECT_FALSE(nolt::on_main_context());
        for (int i = 0; i < 3; ++i) {
            nolt::run_on_main([&, i] {
                order.push_back(i);
                ran_on.push_back(std::this_thread::get_id());
            });
        }
    }).join();
    EXPECT_TRUE(order.empty());  // nothing ran on the asking thread
    owner.drain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : ran_on) EXPECT_EQ(id, main_thread);
}

}  // namespace
