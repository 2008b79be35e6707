// "plugin:app|version", "name", "identifier": the application's identity from its configuration.
#include "shell_plugins.hpp"

namespace nolt {

void add_app_plugin(PluginRegistry& registry, const AppConfig& config) {
    // Read when asked: the configuration is built after the plug-ins are registered.
    registry.add("app", "version",
                 [&config](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok(config.version)); });
    registry.add("app", "name",
                 [&config](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok(config.product_name)); });
    registry.add("app", "identifier",
                 [&config](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok(config.identifier)); });
}

}  // namespace nolt
