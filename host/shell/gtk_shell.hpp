#pragma once
// The desktop shell on GTK 3 + WebKitGTK. One class, one file per concept:
//   gtk_shell.cpp          start-up steps, the event loop, quitting
//   shell_windows.cpp      the two windows and their web views
//   app_scheme.cpp         the app's URI scheme: embedded pages and the page bridge
//   event_relay.cpp        host and page events to the listening pages
//   navigation_policy.cpp  where a web view may go
//   automation.cpp         WebDriver sessions (end-to-end tests)
//   notifications_dbus.cpp desktop notifications
//   system_opener.cpp      addresses and files handed to the user's applications
//   model_chooser.cpp      the file chooser for the local engine's model
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config.hpp"
#include "event_hub.hpp"
#include "gobject_ptr.hpp"
#include "host_commands.hpp"
#include "host_port.hpp"
#include "plugins.hpp"
#include "shell_plugins.hpp"
#include "single_instance.hpp"
#include "start_sequence.hpp"

namespace nolt {

struct ShellOptions {
    bool automation = false;      // let WebKitWebDriver drive the app (end-to-end tests)
    bool report_startup = false;  // start-up stages on stderr, the pages' console (their marks) on stdout
};

// Parses the command line; unknown arguments are ignored (a second launch's arguments have no effect).
ShellOptions parse_shell_options(int argc, char** argv);

class GtkShell final : public ShellSteps, public HostPort, public WindowLookup, public PageEvents {
public:
    explicit GtkShell(ShellOptions options);
    ~GtkShell() override;

    // ShellSteps
    void install_panic_hook() override;
    void add_builtin_plugins() override;
    void register_plugin(PluginKind kind) override;
    void manage_local_ai_state() override;
    void install_command_handler() override;
    void install_setup_hook() override;
    void install_window_event_handler() override;
    std::optional<std::string> build(const AppConfig& config) override;
    int run_event_loop() override;
    void create_window(const WindowConfig& window) override;
    std::optional<std::string> run_setup_hook() override;
    void load_pages() override;

    // HostPort; callable from any thread (the work runs on the main context).
    const AppDirs& dirs() const override { return dirs_; }
    void show_main() override;
    void toggle_mini() override;
    // The same, for a key press or click whose X server time is known (focus-stealing prevention
    // lets a window that shows for the user's own input take the focus).
    void toggle_mini_at(guint32 event_time);
    void emit_to_pages(const std::string& event, const nlohmann::json& payload,
                       const std::string& source = "") override;
    void notify(const std::string& title, const std::string& body) override;
    bool open_with_system(const std::string& uri_or_path) override;
    void quit(int exit_code) override;

    // WindowLookup and PageEvents, for the plug-ins and the setup hook (main thread only).
    GtkWindow* window(std::string_view label) const override;
    void relay_event(const std::string& event, const nlohmann::json& payload, const std::string& source,
                     const std::optional<std::string>& target = {}) override;
    EventHub& events() override { return events_; }

private:
    struct Window {
        std::string label;
        GtkWidget* window = nullptr;  // owned by GTK's toplevel list
        WebKitWebView* view = nullptr;
        bool automation = false;      // created by a WebDriver session: closes for real
    };

    void serve_scheme_request(WebKitURISchemeRequest* request);
    void serve_ipc(WebKitURISchemeRequest* request, const std::string& path);
    const Window* window_for_view(WebKitWebView* view) const;
    WebKitWebView* web_view(std::string_view label) const;
    WebKitWebView* make_web_view(const std::string& label, bool automation);
    void attach_view_signals(WebKitWebView* view);
    void on_second_instance();
    void report_stage(const char* stage) const;
    WebKitWebView* create_automation_view();
    // Asks the user for the local engine's model file; replies its path, or null.
    void pick_model_file(ReplyFn reply);

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    // The window-close handler: the app's own windows only hide; a WebDriver session's close.
    static gboolean hide_on_close(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_view_close(WebKitWebView* view, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

    ShellOptions options_;
    AppDirs dirs_;
    AppConfig config_;
    PluginRegistry registry_;
    std::unique_ptr<Router> router_;
    std::unique_ptr<HostCommands> host_commands_;
    CommandHandler commands_;
    std::optional<InstanceGuard> instance_;
    EventHub events_;
    std::string event_hook_;
    GObjectPtr<WebKitWebContext> context_;
    std::vector<Window> windows_;
    GOwned<GMainLoop, g_main_loop_unref> loop_;
    int exit_code_ = 0;
    bool hide_on_close_installed_ = false;
    bool setup_hook_installed_ = false;
    bool ready_ = false;
    bool main_loaded_reported_ = false;

};

}  // namespace nolt
