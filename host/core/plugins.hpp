#pragma once
// The shell's plug-ins as the pages reach them: a registry of "plugin:<ns>|<cmd>" handlers, the
// grant check in front of it, and the router that sends every other name to the host's own
// command dispatcher.
//
// How a plug-in module joins (host/shell/plugin_<ns>.cpp):
//
//     static nolt::PluginModule sql_module(nolt::PluginKind::Sql, [](nolt::PluginEnv& env) {
//         env.registry.add("sql", "load", [&host = env.host](const nolt::InvokeRequest& req, nolt::ReplyFn reply) {...});
//     });
//
// Start-up installs the modules in the fixed order of `kPluginOrder`; a kind without a module is
// simply absent (its calls answer "Command <name> not found" after the grant check).
//
// How the command dispatcher joins (host/core/dispatcher.cpp or the shell glue):
//
//     static nolt::CommandModule commands({.manage_state = ..., .make_handler = ..., .setup = ...});
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grants.hpp"
#include "host_port.hpp"
#include "ipc.hpp"

namespace nolt {

using PluginHandler = std::function<void(const InvokeRequest&, ReplyFn)>;

// True when the name was one of the host's own commands (answered, or to be answered, through
// the ReplyFn); false leaves the reply to the router ("Command <name> not found").
using CommandHandler = std::function<bool(const InvokeRequest&, ReplyFn)>;

enum class PluginKind {
    Builtin,         // part of the shell itself: app information, events, windows, web views
    SingleInstance,  // handled by the shell's instance guard, no page commands
    Updater,
    Process,
    Autostart,
    GlobalShortcut,
    Notification,
    Sql,
    Opener,
    NoltNotify,  // declared by the product; this desktop handles none of its commands
};

// The registration order of start-up, after the shell's built-ins.
inline constexpr PluginKind kPluginOrder[] = {
    PluginKind::SingleInstance, PluginKind::Updater, PluginKind::Process, PluginKind::Autostart,
    PluginKind::GlobalShortcut, PluginKind::Notification, PluginKind::Sql, PluginKind::Opener,
    PluginKind::NoltNotify,
};

std::string_view plugin_kind_name(PluginKind kind);

class PluginRegistry {
public:
    // Adds the handler for "plugin:<ns>|<command>"; a later add for the same name replaces it.
    void add(std::string ns, std::string command, PluginHandler handler);
    const PluginHandler* find(std::string_view name) const;
    bool empty() const { return handlers_.empty(); }

private:
    std::map<std::string, PluginHandler, std::less<>> handlers_;
};

// What a plug-in module is given when start-up installs it.
struct PluginEnv {
    HostPort& host;
    PluginRegistry& registry;
};

using PluginInstaller = std::function<void(PluginEnv&)>;

// Declared as a static object by each plug-in module; records itself for start-up.
struct PluginModule {
    PluginModule(PluginKind kind, PluginInstaller install);
};

// The installers known to this executable, in the order they were declared.
struct PluginModuleEntry {
    PluginKind kind;
    PluginInstaller install;
};
const std::vector<PluginModuleEntry>& plugin_modules();

// Installs every module of one kind into the registry.
void install_plugins(PluginKind kind, PluginEnv& env);

// The host's own commands and its setup hook, supplied by the dispatcher's module.
struct CommandHooks {
    // Registers the managed state of the commands (the local engine's state) at its start-up step.
    std::function<void(HostPort&)> manage_state;
    // Makes the command handler at its start-up step.
    std::function<CommandHandler(HostPort&)> make_handler;
    // The setup hook: runs once on the main thread after both windows exist and before any page
    // loads. An error text ends start-up ("Failed to setup app: " + text).
    std::function<std::optional<std::string>(HostPort&)> setup;
    // Called by the shell as it goes: the commands' workers and timers end first, so none of them
    // reaches the shell afterwards.
    std::function<void(HostPort&)> stop;
};

// Declared once as a static object by the dispatcher's module.
struct CommandModule {
    explicit CommandModule(CommandHooks hooks);
};

// The declared hooks; members left empty behave as "nothing to do" (no state, no commands,
// a setup hook that succeeds).
const CommandHooks& command_hooks();

// Sends each page request to its place: plug-in calls through the grant check to the registry,
// everything else to the command handler.
class Router {
public:
    Router(const GrantTable& grants, const PluginRegistry& registry) : grants_(grants), registry_(registry) {}

    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }

    // `from_app_origin`: the request came from one of our own web views showing our own origin.
    void route(const InvokeRequest& request, bool from_app_origin, ReplyFn reply) const;

private:
    const GrantTable& grants_;
    const PluginRegistry& registry_;
    CommandHandler commands_;
};

// "Command <name> not found", the reply to a name nobody handles.
std::string command_not_found(std::string_view name);

}  // namespace nolt
