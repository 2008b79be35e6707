// Joins the dispatcher and the setup hook to start-up: the local engine's state, the command
// handler with its worker pool, and the one-time setup (migration, global hotkey, tray), plus
// the windows' focus changes that the pages listen for.
#include "setup_hook.hpp"

#include <iostream>
#include <memory>

#include "commands.hpp"
#include "dispatcher.hpp"
#include "focus_toast.hpp"
#include "gtk_shell.hpp"
#include "hotkey_x11.hpp"
#include "local_ai.hpp"
#include "migration.hpp"
#include "plugins.hpp"
#include "setup.hpp"

namespace nolt {
namespace {

std::function<std::optional<std::string>(GtkShell&)>& tray_step() {
    static std::function<std::optional<std::string>(GtkShell&)> step;
    return step;
}

struct Commands {
    LocalAiState local_ai;
    TaskPool tasks{2};
    std::unique_ptr<CommandContext> ctx;

    // The pool's destructor waits for its tasks; a local engine start still waiting for the
    // server's health must give up first, or quitting would wait for it.
    ~Commands() { local_ai.close(); }
};

Commands& commands_state() {
    static Commands state;
    return state;
}

gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer) {
    auto* shell = GtkShell::current();
    if (!shell) return FALSE;
    for (const char* label : {"main", "mini"}) {
        if (GTK_WIDGET(shell->window(label)) == widget) {
            shell->emit_to_pages("nolt://window-focus", {{"focused", event->in != 0}, {"label", label}});
        }
    }
    return FALSE;  // the window handles its focus as usual
}

void watch_focus(GtkShell& shell) {
    for (const char* label : {"main", "mini"}) {
        if (GtkWindow* w = shell.window(label)) {
            g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_change), nullptr);
            g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_change), nullptr);
        }
    }
}

CommandModule command_module({
    .manage_state = [](HostPort&) { commands_state(); },
    .make_handler =
        [](HostPort& host) -> CommandHandler {
        Commands& state = commands_state();
        state.ctx = std::make_unique<CommandContext>(CommandContext{host, state.local_ai, state.tasks});
        return [&state](const InvokeRequest& req, ReplyFn reply) {
            return dispatch_command(req, std::move(reply), *state.ctx);
        };
    },
    .setup =
        [](HostPort& host) -> std::optional<std::string> {
        auto& shell = static_cast<GtkShell&>(host);
        SetupSteps steps;
        steps.migrate = [&host] {
            const auto data = host.dirs().data;
            migrate_legacy_dir(data, legacy_dir_for(data), std::cerr,
                               [&host](const std::string& t, const std::string& b) { host.notify(t, b); });
        };
        steps.register_hotkey = [](const std::string& shortcut) {
            return X11Hotkeys::instance().register_shortcut(shortcut).empty();
        };
        steps.notify = [&host](const std::string& t, const std::string& b) { host.notify(t, b); };
        steps.build_tray = [&shell]() -> std::optional<std::string> {
            return tray_step() ? tray_step()(shell) : std::nullopt;
        };
        auto err = setup_app(steps);
        if (!err) watch_focus(shell);
        return err;
    },
    .stop =
        [](HostPort& host) {
            Commands& state = commands_state();
            state.local_ai.close();
            state.tasks.stop();
            release_focus_toast_port(host);
        },
});

}  // namespace

SetupTrayStep::SetupTrayStep(std::function<std::optional<std::string>(GtkShell&)> build) {
    tray_step() = std::move(build);
}

}  // namespace nolt
