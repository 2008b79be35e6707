/*
 * Turns a completion callback into a copyable reply function backed by one shared record, whose
 * atomic flag lets the first answer through and whose destructor sends an error when the last copy
 * goes unanswered.
 */
#include "reply_once.hpp"

#include <atomic>
#include <memory>

namespace nolt {

namespace {

struct Pending {
    std::string name;
    std::function<void(InvokeReply)> finish;
    std::atomic<bool> answered{false};

    void answer(InvokeReply reply) {
        // exchange returns the old flag, so of two threads replying together exactly one sees
        // false and goes on.
        if (answered.exchange(true)) return;
        auto f = std::move(finish);
        f(std::move(reply));
    }

    ~Pending() {
        if (!answered.load()) answer(InvokeReply::error(dropped_request_text(name)));
    }
};

}  // namespace

std::string dropped_request_text(const std::string& request_name) {
    return "the host dropped the request " + request_name;
}

ReplyFn reply_once(std::string request_name, std::function<void(InvokeReply)> finish) {
    auto pending = std::make_shared<Pending>();
    pending->name = std::move(request_name);
    pending->finish = std::move(finish);
    return [pending](InvokeReply reply) { pending->answer(std::move(reply)); };
}

}  // namespace nolt
