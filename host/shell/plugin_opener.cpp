// "plugin:opener|open_url": hands a web, mail or phone address to the system opener as one
// argument. The grant check already limits the schemes; they are checked here again because
// this is where the address leaves the app. Both read the address in its normalized form.
#include <filesystem>

#include "grants.hpp"
#include "shell_plugins.hpp"

namespace nolt {

void add_opener_plugin(PluginRegistry& registry, HostPort& host) {
    registry.add("opener", "open_url", [&host](const InvokeRequest& req, ReplyFn reply) {
        const nlohmann::json* args = req.json();
        auto it = args && args->is_object() ? args->find("url") : nlohmann::json::const_iterator{};
        if (!args || !args->is_object() || it == args->end() || !it->is_string()) {
            return reply(InvokeReply::error("invalid args `url` for command `open_url`: expected a string"));
        }
        const std::string url = normalize_address(it->get_ref<const std::string&>());
        if (!openable_address(url)) return reply(InvokeReply::error("只能打开网页、邮件和电话链接"));
        if (!host.open_with_system(url)) return reply(InvokeReply::error("系统打不开这个链接: " + url));
        reply(InvokeReply::ok());
    });
    // "Show in folder" for a file the app saved: the folder holding it opens in the file manager.
    registry.add("opener", "reveal_item_in_dir", [&host](const InvokeRequest& req, ReplyFn reply) {
        const nlohmann::json* args = req.json();
        auto it = args && args->is_object() ? args->find("path") : nlohmann::json::const_iterator{};
        if (!args || !args->is_object() || it == args->end() || !it->is_string()) {
            return reply(InvokeReply::error("invalid args `path` for command `reveal_item_in_dir`: expected a string"));
        }
        const std::filesystem::path path(it->get<std::string>());
        std::error_code ec;
        if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) {
            return reply(InvokeReply::error("找不到这个文件: " + path.string()));
        }
        if (!host.open_with_system(path.parent_path().string())) {
            return reply(InvokeReply::error("系统打不开这个文件夹: " + path.parent_path().string()));
        }
        reply(InvokeReply::ok());
    });
}

}  // namespace nolt
