// "plugin:notification|...": desktop notifications over org.freedesktop.Notifications. This
// desktop asks no permission, so it is always granted; showing never waits for the service.
#include "shell_plugins.hpp"

namespace nolt {
namespace {

std::string text_member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void add_notification_plugin(PluginRegistry& registry, HostPort& host) {
    registry.add("notification", "is_permission_granted",
                 [](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok(true)); });
    registry.add("notification", "request_permission",
                 [](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok("granted")); });
    registry.add("notification", "permission_state",
                 [](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok("granted")); });
    registry.add("notification", "notify", [&host](const InvokeRequest& req, ReplyFn reply) {
        // {options: {title, body, ...}}; the other option members have no use on this desktop.
        const nlohmann::json* args = req.json();
        if (!args || !args->is_object()) return reply(InvokeReply::error("通知缺少内容"));
        auto opts = args->find("options");
        const nlohmann::json& options = opts != args->end() && opts->is_object() ? *opts : *args;
        const std::string title = text_member(options, "title");
        if (title.empty()) return reply(InvokeReply::error("通知缺少标题"));
        host.notify(title, text_member(options, "body"));
        reply(InvokeReply::ok());
    });
}

}  // namespace nolt
