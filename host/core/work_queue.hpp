#pragma once
// A queue that worker threads wait on: any thread pushes, a worker takes the oldest item, and
// once closed the workers take what is left and then are told to end.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace nolt {

template <typename Item>
class WorkQueue {
public:
    // False once the queue is closed: the item is dropped.
    bool push(Item item) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }

    // Waits for the oldest item; nothing once the queue is closed and empty.
    std::optional<Item> pop() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        std::optional<Item> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    // No further items; the queued ones are still handed out. Closing twice is harmless.
    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Item> items_;
    bool closed_ = false;
};

}  // namespace nolt
