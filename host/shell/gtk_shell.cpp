/*
 * Carries out the start-up steps, runs the GLib main loop and ends it. The steps build on each
 * other: folders are resolved before the plug-ins that use them, the host commands exist before
 * the handler made from them, and build() hands the registry and that handler to the router. Once
 * the loop runs, a one-time callback calls on_loop_ready() and then marks the shell ready. quit()
 * stores the exit code and stops the loop, and run_event_loop() returns that code.
 */
#include "gtk_shell.hpp"

#include <cstdio>
#include <cstring>
#include <random>

#include <glib-unix.h>

#include "desktop_setup.hpp"
#include "main_context.hpp"
#include "page_bridge.hpp"
#include "panic.hpp"

namespace nolt {

namespace {

// Set during static initialisation, before main(), so the stage times include the work done ahead
// of the first report.
const gint64 g_process_start_us = g_get_monotonic_time();

// A fresh name for each shell, later passed to event_delivery_script(). The 12-character prefix,
// two numbers of 8 hex digits and the final NUL take 29 of the 40 bytes.
std::string random_hook_name() {
    std::random_device rd;
    char buf[40];
    std::snprintf(buf, sizeof buf, "__nolt_hook_%08x%08x", rd(), rd());
    return buf;
}

}  // namespace

ShellOptions parse_shell_options(int argc, char** argv) {
    ShellOptions o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) o.automation = true;
        if (std::strcmp(argv[i], "--report-startup") == 0) o.report_startup = true;
    }
    return o;
}

GtkShell::GtkShell(ShellOptions options) : options_(options), event_hook_(random_hook_name()) {}

// The commands' workers and timers end first, so none of them reaches the shell afterwards.
GtkShell::~GtkShell() {
    // Done in the destructor's body because the members are still alive here. The pointer is null
    // if manage_local_ai_state() never ran.
    if (host_commands_) host_commands_->stop(*this);
}

// The qualifier is needed: without it the name would find this method and call itself forever.
void GtkShell::install_panic_hook() { nolt::install_panic_hook(); }

// The shell comes with its built-in plug-ins.
void GtkShell::add_builtin_plugins() {
    // Must come first: the download plug-in below and the SQL and updater plug-ins later are given
    // these folders.
    dirs_ = resolve_app_dirs();
    add_app_plugin(registry_, config_);
    add_event_plugin(registry_, *this);
    add_window_plugin(registry_, *this);
    add_secrets_plugin(registry_);
    add_download_plugin(registry_, dirs_);
}

void GtkShell::register_plugin(PluginKind kind) {
    if (kind == PluginKind::SingleInstance) {
        InstanceClaim claim = claim_instance(instance_dir());
        switch (claim.role) {
            // Exit code 0, so the second launch counts as a success for whoever started it.
            case InstanceClaim::Role::HandedOver: std::exit(0);
            case InstanceClaim::Role::First: instance_.emplace(std::move(*claim.guard)); break;
            case InstanceClaim::Role::Held:
                // Two apps on one database would save whole documents over each other.
                std::fprintf(stderr,
                             "[nolt] Nolt is already running but did not answer (%s); not starting a second copy\n",
                             claim.error.c_str());
                std::exit(1);
            case InstanceClaim::Role::Unguarded:
                // `instance_` stays empty in this case, so run_event_loop() sets up no watch for
                // later launches.
                std::fprintf(stderr, "[nolt] single-instance guard unavailable, running without it: %s\n",
                             claim.error.c_str());
                break;
        }
    }
    switch (kind) {
        case PluginKind::Process: {
            // The attachment files first: a file the page handed over must be on disk in the new version.
            auto settle = [this] {
                // Tested when the closure runs, not when the plug-in is registered, so the host
                // commands may be created after this registration.
                if (host_commands_) host_commands_->settle_attachments();
                drain_sql_plugin();
            };
            add_process_plugin(registry_, {settle, resume_sql_plugin});
            break;
        }
        case PluginKind::Autostart: add_autostart_plugin(registry_); break;
        case PluginKind::GlobalShortcut:
            add_global_shortcut_plugin(registry_, [this](guint32 time) { toggle_mini_at(time); });
            break;
        case PluginKind::Notification: add_notification_plugin(registry_, *this); break;
        case PluginKind::Sql: add_sql_plugin(registry_, dirs_); break;
        case PluginKind::Opener: add_opener_plugin(registry_, *this); break;
        case PluginKind::Updater: add_updater_plugin(registry_, config_, dirs_); break;
        // The instance guard is above and has no page commands, and the product's own namespace
        // handles nothing here.
        case PluginKind::Builtin:
        case PluginKind::SingleInstance:
        case PluginKind::NoltNotify: break;
    }
}

// Has to run before install_command_handler(), which dereferences the pointer.
void GtkShell::manage_local_ai_state() { host_commands_ = std::make_unique<HostCommands>(); }

// The host's commands, and the one that needs the desktop: the model file chooser.
void GtkShell::install_command_handler() {
    // The file chooser command is caught before the general dispatch. Returning true says the
    // command was taken and its answer comes through `reply`.
    commands_ = [this, dispatch = host_commands_->handler(*this)](InvokeRequest&& req, ReplyFn reply) {
        if (req.name == "local_ai_pick_model") {
            pick_model_file(std::move(reply));
            return true;
        }
        return dispatch(std::move(req), std::move(reply));
    };
}

void GtkShell::install_setup_hook() { setup_hook_installed_ = true; }

void GtkShell::install_window_event_handler() { hide_on_close_installed_ = true; }

std::optional<std::string> GtkShell::build(const AppConfig& config) {
    config_ = config;
    report_stage("configuration built");
    // Unlike gtk_init(), this returns false when there is no display instead of ending the
    // process, so the caller gets an error text.
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
    report_stage("display open");
    std::string error;
    if (!ensure_app_dirs(dirs_, &error)) return error;

    router_ = std::make_unique<Router>(config_.grants, registry_);
    router_->set_command_handler(commands_);

    // Four bytes per pixel: an edge of 32 would need 32 * 32 * 4 = 4096 bytes. Data of any other
    // length, including none, leaves the default icon unset.
    if (config_.default_icon_rgba.size() == size_t(AppConfig::kIconSize * AppConfig::kIconSize * 4)) {
        GBytesPtr bytes(g_bytes_new(config_.default_icon_rgba.data(), config_.default_icon_rgba.size()));
        GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, AppConfig::kIconSize,
                                                             AppConfig::kIconSize, AppConfig::kIconSize * 4));
        gtk_window_set_default_icon(icon.get());
    }

    // Both windows share one context whose website data (local storage, caches) lives in the
    // app's own folders, never in WebKit's per-program defaults.
    const auto data_dir = (dirs_.data / "webview").string();
    const auto cache_dir = (dirs_.cache / "webview").string();
    // The property list takes plain pointers, so both path strings are named locals that outlive
    // the call; the closing nullptr ends the list.
    GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.c_str(), nullptr)));
    context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    report_stage("web context");

    std::string scheme(kAppScheme);
    // `this` comes back as the `self` of on_scheme_request(), so the shell must outlive the
    // context's use of the handler.
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // Lets WebKit treat the app's pages as secure content, as it does https; the next call allows
    // CORS requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    return std::nullopt;
}

int GtkShell::run_event_loop() {
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    if (instance_) {
        g_unix_fd_add(
            instance_->listen_fd(), G_IO_IN,
            [](gint, GIOCondition, gpointer self) -> gboolean {
                auto* shell = static_cast<GtkShell*>(self);
                if (shell->instance_->accept_handover()) shell->on_second_instance();
                // Keeps the watch in place, so each further launch is noticed too.
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    // Queued before the loop starts but run inside it, ahead of sources with default priority.
    // G_SOURCE_REMOVE makes it run once.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkShell*>(self);
            shell->report_stage("event loop ready");
            on_loop_ready(*shell, shell->config_);
            shell->report_stage("pages requested");
            shell->ready_ = true;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(loop_.get());
    return exit_code_;
}

std::optional<std::string> GtkShell::run_setup_hook() {
    // Without an installed hook there is nothing to do, which counts as success.
    if (!setup_hook_installed_) return std::nullopt;
    return run_desktop_setup(*this, *this);
}

void GtkShell::load_pages() {
    for (const auto& cfg : config_.windows) {
        WebKitWebView* view = web_view(cfg.label);
        if (!view) continue;
        std::string path = cfg.url;
        // The origin is joined directly to the path, so "index.html" becomes "/index.html" and an
        // empty address becomes "/".
        if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
        const std::string uri = std::string(kAppOrigin) + path;
        webkit_web_view_load_uri(view, uri.c_str());
    }
}

void GtkShell::report_stage(const char* stage) const {
    if (!options_.report_startup) return;
    // The clock counts microseconds: 12345 of them print as 12.3 ms.
    std::fprintf(stderr, "[nolt] %6.1f ms  %s\n", double(g_get_monotonic_time() - g_process_start_us) / 1000.0, stage);
}


void GtkShell::quit(int exit_code) {
    // Callers may be on any thread; on the main context the exit code is stored before the loop is
    // told to stop, so run_event_loop() returns the new value. `loop_` is null until that method
    // starts.
    run_on_main([this, exit_code] {
        exit_code_ = exit_code;
        if (loop_) g_main_loop_quit(loop_.get());
    });
}


}  // namespace nolt
