// The SQL bridge as the pages call it: "plugin:sql|load", "execute", "execute_batch", "select",
// "close", and "save_document", the export's document written into the download folder. The
// statements run on each connection's own worker thread; the shell marshals the replies back to
// the page.
#include <memory>

#include <glib.h>

#include "downloads.hpp"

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
    registry.add("sql", "save_document", [](const InvokeRequest& req, ReplyFn reply) {
        bridge->save_document(req, download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir()),
                              std::move(reply));
    });
}

}  // namespace nolt
