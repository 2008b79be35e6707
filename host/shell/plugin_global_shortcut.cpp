// "plugin:global-shortcut|register", "unregister", "unregister_all", "is_registered". Every
// registered combination toggles the mini window, whoever registered it.
#include <vector>

#include "hotkey_x11.hpp"
#include "shell_plugins.hpp"

namespace nolt {
namespace {

// {shortcuts: [..]} as the pages send it, or a single {shortcut}.
std::vector<std::string> shortcuts_of(const InvokeRequest& req) {
    std::vector<std::string> out;
    const nlohmann::json* args = req.json();
    if (!args || !args->is_object()) return out;
    // Both forms are read, the list first: {shortcuts: ["A", 5], shortcut: "B"} gives A and B,
    // since entries that are not strings are skipped. Arguments of another shape give an empty
    // list, which each caller settles in its own way.
    if (auto it = args->find("shortcuts"); it != args->end() && it->is_array()) {
        for (const auto& s : *it) {
            if (s.is_string()) out.push_back(s.get<std::string>());
        }
    }
    if (auto it = args->find("shortcut"); it != args->end() && it->is_string()) out.push_back(it->get<std::string>());
    return out;
}

}  // namespace

void add_global_shortcut_plugin(PluginRegistry& registry, std::function<void(guint32)> toggle_mini_at) {
    X11Hotkeys::instance().set_handler(std::move(toggle_mini_at));

    registry.add("global-shortcut", "register", [](const InvokeRequest& req, ReplyFn reply) {
        auto list = shortcuts_of(req);
        if (list.empty()) return reply(InvokeReply::error("没有给出要注册的快捷键"));
        for (const auto& s : list) {
            // An empty string means success. The first failure ends the loop and its text becomes
            // the reply; combinations earlier in the list are not taken back here.
            if (auto err = X11Hotkeys::instance().register_shortcut(s); !err.empty()) {
                return reply(InvokeReply::error(err));
            }
        }
        reply(InvokeReply::ok());
    });
    registry.add("global-shortcut", "unregister", [](const InvokeRequest& req, ReplyFn reply) {
        // With no usable shortcut the loop never runs and the reply is ok, whereas "register"
        // answers an error.
        for (const auto& s : shortcuts_of(req)) {
            if (auto err = X11Hotkeys::instance().unregister_shortcut(s); !err.empty()) {
                return reply(InvokeReply::error(err));
            }
        }
        reply(InvokeReply::ok());
    });
    registry.add("global-shortcut", "unregister_all", [](const InvokeRequest&, ReplyFn reply) {
        X11Hotkeys::instance().unregister_all();
        reply(InvokeReply::ok());
    });
    registry.add("global-shortcut", "is_registered", [](const InvokeRequest& req, ReplyFn reply) {
        auto list = shortcuts_of(req);
        // Just the first combination is asked about, however many were sent. The emptiness test
        // has to come first, since front() on an empty vector is undefined; an empty list answers
        // false.
        reply(InvokeReply::ok(!list.empty() && X11Hotkeys::instance().is_registered(list.front())));
    });
}

}  // namespace nolt
