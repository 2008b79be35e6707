// The app's two windows and their web views: creation from the configuration, lookup by label,
// showing the main window, toggling the mini bar, and closing (the app's own windows only hide).
#include "gtk_shell.hpp"
#include "main_context.hpp"
#include "mini_window.hpp"
#include "page_bridge.hpp"

namespace nolt {

// Builds the view and connects its signals, but puts it in no window. App pages get the bridge
// script in the top frame before their own scripts run; an automation view goes without it. The
// new view carries a floating reference, which a container takes over, as in create_window.
WebKitWebView* GtkShell::make_web_view(const std::string& label, bool automation) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!automation) {
        const std::string source = bridge_script(label, config_.version, event_hook_);
        GOwned<WebKitUserScript, webkit_user_script_unref> script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE,
        // Under --report-startup the page's start-up marks (console lines) join the host's stages.
        "enable-write-console-messages-to-stdout", options_.automation || options_.report_startup ? TRUE : FALSE,
        // Two plain pages need no GPU compositing; without it each web process is ~45 MB smaller.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
    // A later app view is tied to main's and takes its web context from there. While main itself
    // is being made the lookup gives nullptr, because create_window records a window only at its
    // end, so that view starts from context_. Main therefore has to be created before mini for the
    // two to be related.
    WebKitWebView* related = automation ? nullptr : web_view("main");
    auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                              "user-content-manager", content.get(), "settings", settings.get(),
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content.get(), "settings", settings.get(),
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr));
    attach_view_signals(view);
    return view;
}

void GtkShell::attach_view_signals(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_create), this);
    g_signal_connect(view, "close", G_CALLBACK(&GtkShell::on_view_close), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
}

void GtkShell::create_window(const WindowConfig& cfg) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(win);
    gtk_window_set_title(w, cfg.title.c_str());
    gtk_window_set_role(w, cfg.label.c_str());
    gtk_window_set_decorated(w, cfg.decorations);
    gtk_window_set_keep_above(w, cfg.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, cfg.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, cfg.skip_taskbar);
    if (cfg.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);

    // The visual must be chosen before the window is realized further down; without a compositor
    // the default one stays. App-paintable keeps GTK from painting its own background behind the
    // page.
    if (cfg.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen))
            gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
    }

    WebKitWebView* view = make_web_view(cfg.label, false);
    if (cfg.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    // Where the shell takes file drops, the page never sees them.
    if (cfg.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

    // A resizable window opens at the configured size and can shrink to the minimum, where a
    // missing side counts as 0: a min_width of 300 alone gives 300 by 0. GTK sizes a fixed window
    // by what its content requests, so there the size goes on the view instead.
    if (cfg.resizable) {
        gtk_window_set_default_size(w, cfg.width, cfg.height);
        if (cfg.min_width || cfg.min_height) {
            GdkGeometry geometry{};
            geometry.min_width = cfg.min_width.value_or(0);
            geometry.min_height = cfg.min_height.value_or(0);
            gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
    } else {
        gtk_widget_set_size_request(GTK_WIDGET(view), cfg.width, cfg.height);
        gtk_window_set_resizable(w, FALSE);
    }

    // The flag is read once per window, so it must be set before the window is created for closing
    // to hide it.
    if (hide_on_close_installed_) g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::hide_on_close), this);
    gtk_widget_show(GTK_WIDGET(view));
    // Realizing creates the native window without putting it on the screen, so a window that
    // starts hidden is ready to be shown later.
    if (cfg.visible)
        gtk_widget_show(win);
    else
        gtk_widget_realize(win);
    windows_.push_back(Window{cfg.label, win, view, false});
    report_stage(("window " + cfg.label).c_str());
}

// Automation windows are passed over, so one that carries the label "main" is not taken for the
// app's own window.
GtkWindow* GtkShell::window(std::string_view label) const {
    for (const auto& w : windows_)
        if (!w.automation && w.label == label) return GTK_WINDOW(w.window);
    return nullptr;
}

WebKitWebView* GtkShell::web_view(std::string_view label) const {
    for (const auto& w : windows_)
        if (!w.automation && w.label == label) return w.view;
    return nullptr;
}

// Unlike the lookups by label, this one finds automation windows too. The result points into
// windows_, so it must not be kept across a change to that list.
const GtkShell::Window* GtkShell::window_for_view(WebKitWebView* view) const {
    for (const auto& w : windows_)
        if (w.view == view) return &w;
    return nullptr;
}

void GtkShell::on_second_instance() { show_main(); }

void GtkShell::show_main() {
    run_on_main([this] {
        // Looked up inside the posted step, so the list is read on the main thread and a window
        // that is gone by then is simply skipped.
        GtkWindow* w = window("main");
        if (!w) return;
        gtk_widget_show(GTK_WIDGET(w));
        gtk_window_deiconify(w);
        present_with_focus(w);
    });
}

void GtkShell::toggle_mini() { toggle_mini_at(GDK_CURRENT_TIME); }

// The time of the key press goes along because window managers use it to decide whether a window
// may take the focus; toggle_mini has no such event and passes GDK_CURRENT_TIME, which is 0.
void GtkShell::toggle_mini_at(guint32 event_time) {
    run_on_main([this, event_time] {
        toggle_mini_window(window("mini"), event_time, [this] { emit_to_pages("nolt://mini-toggled", nullptr); });
    });
}

// Handler for "delete-event": TRUE stops GTK from destroying the window, so main and mini keep
// their page and state while hidden. FALSE lets the close go ahead, as for automation windows.
gboolean GtkShell::hide_on_close(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    for (const auto& w : shell->windows_) {
        if (w.window != widget) continue;
        if (w.automation) return FALSE;
        if (w.label == "main" || w.label == "mini") {
            gtk_widget_hide(widget);
            return TRUE;
        }
    }
    return FALSE;
}

void GtkShell::on_view_close(WebKitWebView* view, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    for (auto it = shell->windows_.begin(); it != shell->windows_.end(); ++it) {
        if (it->view != view) continue;
        if (!it->automation && (it->label == "main" || it->label == "mini")) {
            gtk_widget_hide(it->window);
            return;
        }
        gtk_widget_destroy(it->window);  // its "destroy" handler forgets it
        // Leave at once: the destroy above may have removed the entry that `it` points to, so the
        // loop must not advance.
        return;
    }
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const Window* w = shell->window_for_view(view);
    if (!w) return;
    // A new document starts with no listeners; the old page's registrations die with it.
    if (event == WEBKIT_LOAD_COMMITTED) shell->events_.forget_window(w->label);
    if (event == WEBKIT_LOAD_COMMITTED && w->label == "main") shell->report_stage("main page committed");
    // The flag makes this a single report for the first load; a reload of the main page passes
    // through here again without a second one.
    if (event == WEBKIT_LOAD_FINISHED && w->label == "main" && shell->options_.report_startup &&
        !shell->main_loaded_reported_) {
        shell->main_loaded_reported_ = true;
        shell->report_stage("main page loaded");
    }
}

}  // namespace nolt
