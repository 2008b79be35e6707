#pragma once
// The shell's plug-ins as the pages reach them: a registry of "plugin:<ns>|<cmd>" handlers, the
// grant check in front of it, and the router that sends every other name to the host's own
// command dispatcher.
//
// Start-up asks the shell for each kind in the order of `kPluginOrder`; the shell adds that
// kind's handlers to the registry. A kind the shell does not provide is simply absent (its calls
// answer "Command <name> not found" after the grant check).
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "grants.hpp"
#include "ipc.hpp"

namespace nolt {

using PluginHandler = std::function<void(const InvokeRequest&, ReplyFn)>;

// True when the name was one of the host's own commands (answered, or to be answered, through
// the ReplyFn); false leaves the reply to the router ("Command <name> not found").
// Takes the request only when it names one of its commands (returns true); else leaves it be.
using CommandHandler = std::function<bool(InvokeRequest&&, ReplyFn)>;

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

// Sends each page request to its place: plug-in calls through the grant check to the registry,
// everything else to the command handler.
class Router {
public:
    Router(const GrantTable& grants, const PluginRegistry& registry) : grants_(grants), registry_(registry) {}

    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }

    // `from_app_origin`: the request came from one of our own web views showing our own origin.
    void route(InvokeRequest&& request, bool from_app_origin, ReplyFn reply) const;
    void route(const InvokeRequest& request, bool from_app_origin, ReplyFn reply) const {
        route(InvokeRequest(request), from_app_origin, std::move(reply));
    }

private:
    const GrantTable& grants_;
    const PluginRegistry& registry_;
    CommandHandler commands_;
};

// "Command <name> not found", the reply to a name nobody handles.
std::string command_not_found(std::string_view name);

}  // namespace nolt
