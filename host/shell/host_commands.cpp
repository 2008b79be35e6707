/*
 * Builds the command handler over state this object owns: the handler keeps a bare pointer to the
 * context, so a second handler() call invalidates the first one.
 */
#include "host_commands.hpp"

#include "focus_toast.hpp"

namespace nolt {

CommandHandler HostCommands::handler(HostPort& host) {
    ctx_ = std::make_unique<CommandContext>(CommandContext{host, local_ai_, tasks_});
    return [ctx = ctx_.get()](InvokeRequest&& req, ReplyFn reply) {
        return dispatch_command(std::move(req), std::move(reply), *ctx);
    };
}

void HostCommands::stop(HostPort& host) {
    local_ai_.close();
    tasks_.stop();
    release_focus_toast_port(host);
}

}  // namespace nolt
