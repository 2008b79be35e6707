// Events between the pages: each emit reaches every listening window (the sender too) with the
// sending window's label, so a receiver can tell who sent it.
#include "page_bridge.hpp"
#include "shell_plugins.hpp"

namespace nolt {

namespace {

// Returns a pointer into the request's own JSON, so it lasts only as long as req. Null means the
// error reply has already been sent, and the caller must return without replying again. With
// {"event": 5} the value is not a string, so event stays null and the request is refused.
const std::string* event_name(const InvokeRequest& req, ReplyFn& reply) {
    const nlohmann::json* args = req.json();
    const nlohmann::json* event = nullptr;
    if (args && args->is_object()) {
        auto it = args->find("event");
        if (it != args->end() && it->is_string()) event = &*it;
    }
    if (!event || !is_valid_event_name(event->get_ref<const std::string&>())) {
        reply(InvokeReply::error("invalid event name"));
        return nullptr;
    }
    return &event->get_ref<const std::string&>();
}

// Call only after event_name has succeeded: that proves the arguments exist and are an object,
// which is why args is used unchecked. A missing payload becomes JSON null, so an emit without
// data still goes out.
nlohmann::json payload_of(const InvokeRequest& req) {
    const nlohmann::json* args = req.json();
    auto it = args->find("payload");
    return it == args->end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

// The handlers keep a reference to shell, so it must outlive their registration.
void add_event_plugin(PluginRegistry& registry, PageEvents& shell) {
    registry.add("event", "listen", [&shell](const InvokeRequest& req, ReplyFn reply) {
        if (const std::string* event = event_name(req, reply)) {
            shell.events().listen(req.window, *event);
            reply(InvokeReply::ok());
        }
    });
    registry.add("event", "unlisten", [&shell](const InvokeRequest& req, ReplyFn reply) {
        if (const std::string* event = event_name(req, reply)) {
            shell.events().unlisten(req.window, *event);
            reply(InvokeReply::ok());
        }
    });
    registry.add("event", "emit", [&shell](const InvokeRequest& req, ReplyFn reply) {
        if (const std::string* event = event_name(req, reply)) {
            shell.relay_event(*event, payload_of(req), req.window);
            reply(InvokeReply::ok());
        }
    });
    registry.add("event", "emit_to", [&shell](const InvokeRequest& req, ReplyFn reply) {
        const std::string* event = event_name(req, reply);
        if (!event) return;
        // json() needs no null check here, since event_name has already found the event inside it.
        auto it = req.json()->find("target");
        if (it == req.json()->end() || !it->is_string()) {
            reply(InvokeReply::error("emit_to needs a target window label"));
            return;
        }
        // The extra argument names the target window; plain emit leaves it out.
        shell.relay_event(*event, payload_of(req), req.window, it->get<std::string>());
        reply(InvokeReply::ok());
    });
}

}  // namespace nolt
