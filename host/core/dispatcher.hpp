#pragma once
// The host's nineteen commands: name matching, argument decoding, the body and the reply.
#include <cstddef>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_port.hpp"
#include "ipc.hpp"
#include "work_queue.hpp"

namespace nolt {

struct LocalAiState;  // the local model server's state, kept with the local engine

// A few worker threads for the commands that must not hold the main thread (starting and
// installing the local engine, the attachment files). Tasks run in any order, several at once,
// except that the tasks of one lane run one after another in the order they were posted; the
// destructor lets the running and queued tasks finish.
class TaskPool {
public:
    explicit TaskPool(std::size_t threads = 2);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Lets the running and queued tasks finish and ends the threads; later posts are dropped.
    // The shell calls it before it goes, so no task outlives what the tasks use.
    void stop();

    void post(std::function<void()> task);
    void post_in_lane(const std::string& lane, std::function<void()> task);
    // Returns once `lane` has no task running or waiting, tasks posted meanwhile included.
    void wait_idle(const std::string& lane);

private:
    void work();
    void drain(const std::string& lane);

    WorkQueue<std::function<void()>> queue_;
    std::mutex mu_;  // guards lanes_
    // Each lane's tasks; the front one is running while the lane is being drained.
    std::map<std::string, std::deque<std::function<void()>>> lanes_;
    std::condition_variable lane_done_;  // a lane ran out of tasks
    std::vector<std::thread> threads_;
};

// What a command body may reach; the shell owns all of it and outlives every request.
struct CommandContext {
    HostPort& host;
    LocalAiState& local_ai;
    TaskPool& tasks;
};

// The nineteen names, in the order the commands are listed for the pages.
extern const std::array<const char*, 19> COMMAND_NAMES;

// Handles one request addressed to the host's own commands. False when the name is none of
// the nineteen (the router answers "Command <name> not found"); otherwise the request has been
// answered through `reply`, or will be by a task for local_ai_start, local_ai_install and local_ai_use_model.
bool dispatch_command(InvokeRequest&& req, ReplyFn reply, CommandContext& ctx);
// For callers that keep their request (tests): dispatches a copy.
inline bool dispatch_command(const InvokeRequest& req, ReplyFn reply, CommandContext& ctx) {
    return dispatch_command(InvokeRequest(req), std::move(reply), ctx);
}

}  // namespace nolt
