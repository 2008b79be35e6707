#pragma once
// The host's own commands as the shell runs them: the local engine's state (registered at its
// start-up step), the worker pool of the commands that must not hold the main thread, and the
// handler the router calls.
#include <memory>

#include "dispatcher.hpp"
#include "local_ai.hpp"
#include "plugins.hpp"

namespace nolt {

class HostCommands {
public:
    HostCommands() = default;
    // The pool's destructor waits for its tasks; a local engine start still waiting for the
    // server's health must give up first, or quitting would wait for it.
    ~HostCommands() { local_ai_.close(); }
    HostCommands(const HostCommands&) = delete;
    HostCommands& operator=(const HostCommands&) = delete;

    // The dispatcher, answering through `host`; valid while this object lives.
    CommandHandler handler(HostPort& host);
    // Ends the workers and the focus-done timer while `host` still stands.
    void stop(HostPort& host);
    // Returns once the attachment files handed over so far are written, deleted or read.
    void settle_attachments() { tasks_.wait_idle("attachments"); }

private:
    LocalAiState local_ai_;
    TaskPool tasks_{3};
    std::unique_ptr<CommandContext> ctx_;
};

}  // namespace nolt
