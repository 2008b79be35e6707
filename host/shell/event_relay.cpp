// The event relay: host events and the pages' own emits reach the pages that listen for them.
#include "gtk_shell.hpp"
#include "main_context.hpp"
#include "page_bridge.hpp"

namespace nolt {

void GtkShell::relay_event(const std::string& event, const nlohmann::json& payload, const std::string& source,
                           const std::optional<std::string>& target) {
    for (const auto& label : events_.receivers(event, target)) {
        WebKitWebView* view = web_view(label);
        if (!view) continue;
        const std::string script = event_delivery_script(event_hook_, event, payload, source);
        webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
}

void GtkShell::emit_to_pages(const std::string& event, const nlohmann::json& payload, const std::string& source) {
    run_on_main([this, event, payload, source] { relay_event(event, payload, source); });
}

}  // namespace nolt
