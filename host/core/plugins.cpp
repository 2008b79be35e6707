/*
 * Routes each page call to whoever answers it. Names that start with "plugin:" must pass the grant
 * check and are then looked up in the registry; other names need the app's own origin and go to
 * the command handler. Each path either replies with an error or hands the reply function on.
 */
#include "plugins.hpp"

namespace nolt {

std::string_view plugin_kind_name(PluginKind kind) {
    switch (kind) {
        case PluginKind::Builtin: return "builtin";
        case PluginKind::SingleInstance: return "single-instance";
        case PluginKind::Updater: return "updater";
        case PluginKind::Process: return "process";
        case PluginKind::Autostart: return "autostart";
        case PluginKind::GlobalShortcut: return "global-shortcut";
        case PluginKind::Notification: return "notification";
        case PluginKind::Sql: return "sql";
        case PluginKind::Opener: return "opener";
        case PluginKind::NoltNotify: return "nolt-notify";
    }
    return "unknown";
}

void PluginRegistry::add(std::string ns, std::string command, PluginHandler handler) {
    handlers_["plugin:" + ns + "|" + command] = std::move(handler);
}

const PluginHandler* PluginRegistry::find(std::string_view name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void Router::route(InvokeRequest&& request, bool from_app_origin, ReplyFn reply) const {
    if (request.name.starts_with("plugin:")) {
        // The check precedes the lookup, so a refused caller gets the same answer whether or not a
        // handler is registered.
        if (auto refused = check_grant(grants_, request.window, from_app_origin, request.name, request.json())) {
            reply(InvokeReply::error(*refused));
            return;
        }
        if (const PluginHandler* handler = registry_.find(request.name)) {
            (*handler)(request, std::move(reply));
            return;
        }
        reply(InvokeReply::error(command_not_found(request.name)));
        return;
    }
    if (!from_app_origin) {
        reply(InvokeReply::error(request.name + " not allowed from this page"));
        return;
    }
    // The handler gets a copy of reply, because the line below still needs it on false. The name
    // is also still readable then, since a handler takes the request only when it returns true.
    if (commands_ && commands_(std::move(request), reply)) return;
    reply(InvokeReply::error(command_not_found(request.name)));
}

}  // namespace nolt
