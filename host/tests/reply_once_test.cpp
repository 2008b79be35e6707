/*
 * Checks the wrapper that makes a reply callback copyable yet answers its sink once: the first
 * call wins, later calls are dropped, and releasing the last copy unanswered sends an error naming
 * the request. The sink collects the replies for counting.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "reply_once.hpp"

namespace nolt {
namespace {

struct Finished {
    // Guards the list should two racing threads both get through to the sink.
    std::mutex mu;
    std::vector<InvokeReply> replies;
    std::function<void(InvokeReply)> sink() {
        return [this](InvokeReply r) {
            std::lock_guard lock(mu);
            replies.push_back(std::move(r));
        };
    }
};

TEST(ReplyOnce, FirstReplyWinsAndLaterOnesAreDropped) {
    Finished f;
    ReplyFn reply = reply_once("get_active_hotkey", f.sink());
    ReplyFn copy = reply;
    reply(InvokeReply::ok("Alt+Space"));
    copy(InvokeReply::error("late"));
    reply(InvokeReply::ok("again"));
    // Both copies are released before counting, so a wrongly sent drop error would show up as a
    // second reply.
    reply = nullptr;
    copy = nullptr;
    ASSERT_EQ(f.replies.size(), 1u);
    EXPECT_EQ(f.replies[0].kind, InvokeReply::Kind::Json);
    EXPECT_EQ(f.replies[0].value, "Alt+Space");
}

TEST(ReplyOnce, DroppingEveryCopyUnansweredAnswersWithAnError) {
    Finished f;
    {
        ReplyFn reply = reply_once("local_ai_start", f.sink());
        ReplyFn kept_by_a_task = reply;
        reply = nullptr;
        EXPECT_TRUE(f.replies.empty()) << "a copy is still alive";
    }
    ASSERT_EQ(f.replies.size(), 1u);
    EXPECT_TRUE(f.replies[0].is_error());
    EXPECT_EQ(f.replies[0].value, "the host dropped the request local_ai_start");
}

TEST(ReplyOnce, RacingThreadsStillGiveOneAnswer) {
    for (int round = 0; round < 50; ++round) {
        Finished f;
        ReplyFn reply = reply_once("x", f.sink());
        std::vector<std::thread> threads;
        // The lambda captures by value, giving each thread its own copy.
        for (int i = 0; i < 4; ++i) threads.emplace_back([reply, i] { reply(InvokeReply::ok(i)); });
        for (auto& t : threads) t.join();
        reply = nullptr;
        ASSERT_EQ(f.replies.size(), 1u) << "round " << round;
        EXPECT_FALSE(f.replies[0].is_error());
    }
}

}  // namespace
}  // namespace nolt
