// The SQL bridge as the pages call it: "plugin:sql|load", "execute", "execute_batch", "select",
// "close". The statements run on each connection's own worker thread; the shell marshals the
// replies back to the page.
#include <memory>

#include "shell_plugins.hpp"
#include "sql_bridge.hpp"

namespace nolt {

namespace {
// Lives as long as the process: the connections finish their queued work at exit.
std::unique_ptr<SqlBridge> bridge;
}  // namespace

void drain_sql_plugin() {
    if (bridge) bridge->drain();
}

void resume_sql_plugin() {
    if (bridge) bridge->resume();
}

void add_sql_plugin(PluginRegistry& registry, const AppDirs& dirs) {
    bridge = std::make_unique<SqlBridge>(dirs.data);
    for (const char* command : {"load", "execute", "execute_batch", "select", "close"}) {
        registry.add("sql", command, [command](const InvokeRequest& req, ReplyFn reply) {
            bridge->handle(command, req, std::move(reply));
        });
    }
}

}  // namespace nolt
