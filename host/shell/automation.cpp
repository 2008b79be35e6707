// WebKitWebDriver sessions (--automation, for the end-to-end tests): each session gets a plain
// window of its own that closes for real and never talks to the host.
#include <cstdio>

#include "gtk_shell.hpp"

namespace nolt {

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    GOwned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), shell->config_.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(shell->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info.get(), guint64(major), guint64(minor), guint64(micro));
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<GtkShell*>(self)->create_automation_view();
}

WebKitWebView* GtkShell::create_automation_view() {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "Nolt automation");
    gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
    WebKitWebView* view = make_web_view("", true);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::hide_on_close), this);
    // A session's window closes for real; forget it when it goes, however it was closed.
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                         auto& list = static_cast<GtkShell*>(self)->windows_;
                         std::erase_if(list, [widget](const Window& w) { return w.window == widget; });
                     }),
                     this);
    gtk_widget_show_all(win);
    windows_.push_back(Window{"", win, view, true});
    return view;
}

}  // namespace nolt
