// "plugin:app|version", "name", "identifier": the application's identity from its configuration.
#include "gtk_shell.hpp"
#include "plugins.hpp"

namespace nolt {
namespace {

PluginModule app_module(PluginKind::Builtin, [](PluginEnv& env) {
    auto& shell = static_cast<GtkShell&>(env.host);
    // Read when asked: the configuration is built after the plug-ins are registered.
    env.registry.add("app", "version",
                     [&shell](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok(shell.config().version)); });
    env.registry.add("app", "name", [&shell](const InvokeRequest&, ReplyFn reply) {
        reply(InvokeReply::ok(shell.config().product_name));
    });
    env.registry.add("app", "identifier", [&shell](const InvokeRequest&, ReplyFn reply) {
        reply(InvokeReply::ok(shell.config().identifier));
    });
});

}  // namespace
}  // namespace nolt
