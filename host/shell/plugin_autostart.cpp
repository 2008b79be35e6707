// "plugin:autostart|enable", "disable", "is_enabled": launch at login through an XDG autostart
// entry that starts this very executable.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "autostart.hpp"
#include "shell_plugins.hpp"

namespace nolt {
namespace {

// Worked out afresh on each call from the environment, so enabling, disabling and querying all
// look at the same file.
std::filesystem::path entry_path() {
    return autostart_entry_path(process_env);
}

}  // namespace

void add_autostart_plugin(PluginRegistry& registry) {
    registry.add("autostart", "enable", [](const InvokeRequest&, ReplyFn reply) {
        std::error_code ec;
        // The kernel's link gives the running binary's full path, whatever argv[0] or the working
        // directory was. The error_code overload reports failure through ec instead of throwing,
        // so the page still gets a reply.
        const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return reply(InvokeReply::error("找不到程序自己的路径: " + ec.message()));
        // An empty string means success here; other text goes to the page as the error.
        const std::string err = enable_autostart(entry_path(), program.string());
        reply(err.empty() ? InvokeReply::ok() : InvokeReply::error(err));
    });
    registry.add("autostart", "disable", [](const InvokeRequest&, ReplyFn reply) {
        const std::string err = disable_autostart(entry_path());
        reply(err.empty() ? InvokeReply::ok() : InvokeReply::error(err));
    });
    registry.add("autostart", "is_enabled",
                 [](const InvokeRequest&, ReplyFn reply) { reply(InvokeReply::ok(autostart_enabled(entry_path()))); });
}

}  // namespace nolt
