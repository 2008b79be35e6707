#pragma once
// The host's eighteen commands: name matching, argument decoding, the body and the reply.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host_port.hpp"
#include "ipc.hpp"

namespace nolt {

struct LocalAiState;  // the local model server's state, kept with the local engine

// A few worker threads for the commands that must not hold the main thread (starting and
// installing the local engine). Tasks run in any order, several at once; the destructor lets
// the running and queued tasks finish.
class TaskPool {
public:
    explicit TaskPool(std::size_t threads = 2);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);

private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// What a command body may reach; the shell owns all of it and outlives every request.
struct CommandContext {
    HostPort& host;
    LocalAiState& local_ai;
    TaskPool& tasks;
};

// The eighteen names, in the order the commands are listed for the pages.
extern const char* const COMMAND_NAMES[18];

// Handles one request addressed to the host's own commands. False when the name is none of
// the eighteen (the router answers "Command <name> not found"); otherwise the request has been
// answered through `reply`, or will be by a task for local_ai_start and local_ai_install.
bool dispatch_command(const InvokeRequest& req, ReplyFn reply, CommandContext& ctx);

}  // namespace nolt
