// The SQL bridge as the pages call it: "plugin:sql|load", "execute", "execute_batch", "select",
// "close". The statements run on each connection's own worker thread; the shell marshals the
// replies back to the page.
#include <memory>

#include "plugins.hpp"
#include "sql_bridge.hpp"

namespace nolt {
namespace {

PluginModule sql_module(PluginKind::Sql, [](PluginEnv& env) {
    // Lives as long as the process: the connections finish their queued work at exit.
    static std::unique_ptr<SqlBridge> bridge;
    bridge = std::make_unique<SqlBridge>(env.host.dirs().data);
    for (const char* command : {"load", "execute", "execute_batch", "select", "close"}) {
        env.registry.add("sql", command, [command](const InvokeRequest& req, ReplyFn reply) {
            bridge->handle(command, req, std::move(reply));
        });
    }
});

}  // namespace
}  // namespace nolt
