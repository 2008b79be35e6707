#pragma once
// The plug-ins this shell provides, each added to the registry with exactly what it needs. The
// shell adds them at its start-up steps (gtk_shell.cpp): the built-ins with the shell itself,
// then one kind at a time in the start-up order.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "app_dirs.hpp"
#include "config.hpp"
#include "event_hub.hpp"
#include "host_port.hpp"
#include "plugins.hpp"

namespace nolt {

// The app's own windows by label ("main", "mini"); nullptr when there is none.
class WindowLookup {
public:
    virtual ~WindowLookup() = default;
    virtual GtkWindow* window(std::string_view label) const = 0;
};

// Events between the pages: who listens, and the relay to the listening windows.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    virtual EventHub& events() = 0;
    // Delivers an event to the listening windows, or to `target` only.
    virtual void relay_event(const std::string& event, const nlohmann::json& payload, const std::string& source,
                             const std::optional<std::string>& target = {}) = 0;
};

// Built-ins. `config` is read when asked: the configuration is built after the plug-ins.
void add_app_plugin(PluginRegistry& registry, const AppConfig& config);
void add_event_plugin(PluginRegistry& registry, PageEvents& pages);
void add_window_plugin(PluginRegistry& registry, const WindowLookup& windows);
void add_secrets_plugin(PluginRegistry& registry);
void add_download_plugin(PluginRegistry& registry, const AppDirs& dirs);

// By kind. `toggle_mini_at` gets the key press's X server time.
// Before the process replaces itself, `settle` returns once nothing it holds still needs writing;
// when the restart then fails, `unsettle` lets the running app write again.
struct RestartSteps {
    std::function<void()> settle;
    std::function<void()> unsettle;
};
void add_process_plugin(PluginRegistry& registry, RestartSteps steps);
void add_autostart_plugin(PluginRegistry& registry);
void add_global_shortcut_plugin(PluginRegistry& registry, std::function<void(guint32 event_time)> toggle_mini_at);
void add_notification_plugin(PluginRegistry& registry, HostPort& host);
void add_sql_plugin(PluginRegistry& registry, const AppDirs& dirs);
// Runs every queued statement, closes the databases and refuses later calls (SqlBridge::drain),
// and opens them again (SqlBridge::resume).
void drain_sql_plugin();
void resume_sql_plugin();
void add_opener_plugin(PluginRegistry& registry, HostPort& host);
void add_updater_plugin(PluginRegistry& registry, const AppConfig& config, const AppDirs& dirs);

}  // namespace nolt
