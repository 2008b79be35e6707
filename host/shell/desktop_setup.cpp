/*
 * Fills in the start-up steps with this desktop's services and has setup_app() run them. If that
 * reports no error, the focus signals of the main and mini windows are connected, and each change
 * goes to the pages as an event naming the window. The host and the window lookup are kept by
 * reference, so both must outlive those signals.
 */
#include "desktop_setup.hpp"

#include <iostream>

#include "hotkey_x11.hpp"
#include "migration.hpp"
#include "setup_app.hpp"
#include "tray.hpp"

namespace nolt {
namespace {

// What the focus handlers need; lives as long as the process, like the windows.
struct FocusWatch {
    HostPort& host;
    const WindowLookup& windows;
};

gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
    auto* watch = static_cast<FocusWatch*>(data);
    for (const char* label : {"main", "mini"}) {
        // The window is looked up by label at each event; a missing one gives null, which never
        // equals the widget that sent the signal.
        if (GTK_WIDGET(watch->windows.window(label)) == widget) {
            watch->host.emit_to_pages("nolt://window-focus", {{"focused", event->in != 0}, {"label", label}});
        }
    }
    return FALSE;  // the window handles its focus as usual
}

void watch_focus(HostPort& host, const WindowLookup& windows) {
    auto* watch = new FocusWatch{host, windows};
    for (const char* label : {"main", "mini"}) {
        if (GtkWindow* w = windows.window(label)) {
            g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_change), watch);
            g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_change), watch);
        }
    }
}

}  // namespace

std::optional<std::string> run_desktop_setup(HostPort& host, const WindowLookup& windows) {
    SetupSteps steps;
    steps.migrate = [&host] {
        const auto data = host.dirs().data;
        migrate_legacy_dir(data, legacy_dir_for(data), std::cerr,
                           [&host](const std::string& t, const std::string& b) { host.notify(t, b); });
    };
    steps.register_hotkey = [](const std::string& shortcut) {
        // An empty text means success, which the step reports as true.
        return X11Hotkeys::instance().register_shortcut(shortcut).empty();
    };
    steps.notify = [&host](const std::string& t, const std::string& b) { host.notify(t, b); };
    steps.build_tray = [&host] { return create_tray(host); };
    auto err = setup_app(steps);
    if (!err) watch_focus(host, windows);
    return err;
}

}  // namespace nolt
