#include "gtk_shell.hpp"

#include <cstdio>
#include <cstring>
#include <random>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include "assets.hpp"
#include "mini_window.hpp"
#include "navigation.hpp"
#include "page_bridge.hpp"
#include "panic.hpp"
#include "reply_once.hpp"

namespace nolt {

namespace {

GtkShell* g_current = nullptr;
const gint64 g_process_start_us = g_get_monotonic_time();

std::string random_hook_name() {
    std::random_device rd;
    char buf[40];
    std::snprintf(buf, sizeof buf, "__nolt_hook_%08x%08x", rd(), rd());
    return buf;
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

GBytes* bytes_of(std::string text) {
    auto* heap = new std::string(std::move(text));
    return g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                      heap);
}

void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
                 std::string body, const std::string& csp) {
    GBytes* bytes = bytes_of(std::move(body));
    gsize size = g_bytes_get_size(bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
    webkit_uri_scheme_response_set_status(response.get(), guint(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_reply(WebKitURISchemeRequest* request, const InvokeReply& reply) {
    auto dump = [](const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    switch (reply.kind) {
        case InvokeReply::Kind::Json:
            finish_with(request, 200, "OK", "application/json", dump(reply.value), "");
            break;
        case InvokeReply::Kind::Bytes:
            finish_with(request, 200, "OK", "application/octet-stream",
                        std::string(reply.bytes.begin(), reply.bytes.end()), "");
            break;
        case InvokeReply::Kind::Error:
            finish_with(request, 400, "Bad Request", "application/json", dump(reply.value), "");
            break;
    }
}

std::string read_stream(GInputStream* stream) {
    std::string out;
    if (!stream) return out;
    char buf[64 * 1024];
    for (;;) {
        gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(g_ascii_tolower(c));
    return s;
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

GtkShell* GtkShell::current() { return g_current; }

GtkShell::GtkShell(ShellOptions options) : options_(options), event_hook_(random_hook_name()) { g_current = this; }

GtkShell::~GtkShell() {
    if (loop_) g_main_loop_unref(loop_);
    g_current = nullptr;
}

// ---- start-up steps ----------------------------------------------------------------------

void GtkShell::install_panic_hook() { nolt::install_panic_hook(); }

void GtkShell::create_builder() {
    dirs_ = resolve_app_dirs();
    PluginEnv env{*this, registry_};
    install_plugins(PluginKind::Builtin, env);
}

void GtkShell::register_plugin(PluginKind kind) {
    if (kind == PluginKind::SingleInstance) {
        InstanceClaim claim = claim_instance(instance_dir());
        switch (claim.role) {
            case InstanceClaim::Role::HandedOver: std::exit(0);
            case InstanceClaim::Role::First: instance_.emplace(std::move(*claim.guard)); break;
            case InstanceClaim::Role::Held:
                // Two apps on one database would save whole documents over each other.
                std::fprintf(stderr,
                             "[nolt] Nolt is already running but did not answer (%s); not starting a second copy\n",
                             claim.error.c_str());
                std::exit(1);
            case InstanceClaim::Role::Unguarded:
                std::fprintf(stderr, "[nolt] single-instance guard unavailable, running without it: %s\n",
                             claim.error.c_str());
                break;
        }
    }
    PluginEnv env{*this, registry_};
    install_plugins(kind, env);
}

void GtkShell::manage_local_ai_state() {
    if (command_hooks().manage_state) command_hooks().manage_state(*this);
}

void GtkShell::install_command_handler() {
    if (command_hooks().make_handler) commands_ = command_hooks().make_handler(*this);
}

void GtkShell::install_setup_hook() { setup_hook_installed_ = true; }

void GtkShell::install_window_event_handler() { hide_on_close_installed_ = true; }

std::optional<std::string> GtkShell::build(const AppConfig& config) {
    config_ = config;
    report_stage("configuration built");
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
    report_stage("display open");
    std::string error;
    if (!ensure_app_dirs(dirs_, &error)) return error;

    router_ = std::make_unique<Router>(config_.grants, registry_);
    router_->set_command_handler(commands_);

    if (config_.default_icon_rgba.size() == size_t(AppConfig::kIconSize * AppConfig::kIconSize * 4)) {
        GBytes* bytes = g_bytes_new(config_.default_icon_rgba.data(), config_.default_icon_rgba.size());
        GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, AppConfig::kIconSize,
                                                             AppConfig::kIconSize, AppConfig::kIconSize * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(icon.get());
    }

    // Both windows share one context whose website data (local storage, caches) lives in the
    // app's own folders, never in WebKit's per-program defaults.
    const auto data_dir = (dirs_.data / "webview").string();
    const auto cache_dir = (dirs_.cache / "webview").string();
    GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.c_str(), nullptr)));
    context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    report_stage("web context");

    std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    return std::nullopt;
}

int GtkShell::run_event_loop() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (instance_) {
        g_unix_fd_add(
            instance_->listen_fd(), G_IO_IN,
            [](gint, GIOCondition, gpointer self) -> gboolean {
                auto* shell = static_cast<GtkShell*>(self);
                if (shell->instance_->accept_handover()) shell->on_second_instance();
                return G_SOURCE_CONTINUE;
            },
            this);
    }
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
    g_main_loop_run(loop_);
    return exit_code_;
}

WebKitWebView* GtkShell::make_web_view(const std::string& label, bool automation) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!automation) {
        const std::string source = bridge_script(label, config_.version, event_hook_);
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE,
        "enable-write-console-messages-to-stdout", options_.automation ? TRUE : FALSE,
        // Two plain pages need no GPU compositing; without it each web process is ~45 MB smaller.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    WebKitWebView* related = automation ? nullptr : web_view("main");
    auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                              "user-content-manager", content.get(), "settings", settings,
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content.get(), "settings", settings,
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(settings);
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

    if (hide_on_close_installed_) g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::hide_on_close), this);
    gtk_widget_show(GTK_WIDGET(view));
    if (cfg.visible)
        gtk_widget_show(win);
    else
        gtk_widget_realize(win);
    windows_.push_back(Window{cfg.label, win, view, false});
    report_stage(("window " + cfg.label).c_str());
}

std::optional<std::string> GtkShell::run_setup_hook() {
    if (!setup_hook_installed_ || !command_hooks().setup) return std::nullopt;
    return command_hooks().setup(*this);
}

void GtkShell::load_pages() {
    for (const auto& cfg : config_.windows) {
        WebKitWebView* view = web_view(cfg.label);
        if (!view) continue;
        std::string path = cfg.url;
        if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
        const std::string uri = std::string(kAppOrigin) + path;
        webkit_web_view_load_uri(view, uri.c_str());
    }
}

void GtkShell::report_stage(const char* stage) const {
    if (!options_.report_startup) return;
    std::fprintf(stderr, "[nolt] %6.1f ms  %s\n", double(g_get_monotonic_time() - g_process_start_us) / 1000.0, stage);
}

// ---- windows --------------------------------------------------------------------------------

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

const GtkShell::Window* GtkShell::window_for_view(WebKitWebView* view) const {
    for (const auto& w : windows_)
        if (w.view == view) return &w;
    return nullptr;
}

void GtkShell::on_second_instance() { show_main(); }

void GtkShell::show_main() {
    auto run = [this] {
        GtkWindow* w = window("main");
        if (!w) return;
        gtk_widget_show(GTK_WIDGET(w));
        gtk_window_deiconify(w);
        gtk_window_present(w);
    };
    if (on_main_thread())
        run();
    else
        post_to_main(run);
}

void GtkShell::toggle_mini() { toggle_mini_at(GDK_CURRENT_TIME); }

void GtkShell::toggle_mini_at(guint32 event_time) {
    auto run = [this, event_time] {
        toggle_mini_window(window("mini"), event_time, [this] { emit_to_pages("nolt://mini-toggled", nullptr); });
    };
    if (on_main_thread())
        run();
    else
        post_to_main(run);
}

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
        return;
    }
}

// ---- navigation -------------------------------------------------------------------------------

gboolean GtkShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* shell = static_cast<GtkShell*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    NavigationRequest r;
    r.uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    r.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    r.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    r.mouse_button = webkit_navigation_action_get_mouse_button(action);
    guint mods = webkit_navigation_action_get_modifiers(action);
    r.ctrl = mods & GDK_CONTROL_MASK;
    r.shift = mods & GDK_SHIFT_MASK;
    r.alt = mods & GDK_MOD1_MASK;
    r.meta = mods & (GDK_META_MASK | GDK_SUPER_MASK);

    const Window* w = shell->window_for_view(view);
    if (w && w->automation && !r.new_window) {
        // A WebDriver session's own browsing context goes where the test sends it.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    switch (decide_navigation(r)) {
        case NavigationVerdict::Allow: webkit_policy_decision_use(decision); break;
        case NavigationVerdict::Refuse: webkit_policy_decision_ignore(decision); break;
        case NavigationVerdict::OpenExternally:
            webkit_policy_decision_ignore(decision);
            shell->open_with_system(r.uri);
            break;
    }
    return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const Window* w = shell->window_for_view(view);
    if (!w) return;
    // A new document starts with no listeners; the old page's registrations die with it.
    if (event == WEBKIT_LOAD_COMMITTED) shell->events_.forget_window(w->label);
    if (event == WEBKIT_LOAD_COMMITTED && w->label == "main") shell->report_stage("main page committed");
    if (event == WEBKIT_LOAD_FINISHED && w->label == "main" && shell->options_.report_startup &&
        !shell->main_loaded_reported_) {
        shell->main_loaded_reported_ = true;
        shell->report_stage("main page loaded");
    }
}

// ---- automation -----------------------------------------------------------------------------

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config_.product_name.c_str());
    webkit_application_info_set_version(info, 0, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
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

// ---- the app's URI scheme: pages and the bridge ------------------------------------------------

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->serve_scheme_request(request);
}

void GtkShell::serve_scheme_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path ? raw_path : "/";
    if (!uri || !is_app_uri(uri)) {
        finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", "not found", config_.csp);
        return;
    }
    if (path.starts_with(kIpcPathPrefix)) {
        serve_ipc(request, path);
        return;
    }
    auto asset = load_asset(embedded_assets(), path);
    if (!asset) {
        finish_with(request, 404, "Not Found", "text/plain; charset=utf-8", "not found", config_.csp);
        return;
    }
    finish_with(request, 200, "OK", asset->mime_type, std::move(asset->body), config_.csp);
}

void GtkShell::serve_ipc(WebKitURISchemeRequest* request, const std::string& path) {
    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    auto finish = [held](InvokeReply r) {
        auto deliver = [held, r = std::move(r)] { finish_reply(held.get(), r); };
        if (on_main_thread())
            deliver();
        else if (GtkShell* shell = GtkShell::current())
            shell->post_to_main(std::move(deliver));
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const Window* w = window_for_view(view);
    const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only our own windows showing our own pages may talk to the host.
    if (!method || std::strcmp(method, "POST") != 0 || !w || w->automation || !shown || !is_app_uri(shown)) {
        finish(InvokeReply::error("IPC refused: not a request from an app window"));
        return;
    }

    InvokeRequest req;
    req.window = w->label;
    char* name = g_uri_unescape_string(path.c_str() + kIpcPathPrefix.size(), nullptr);
    req.name = name ? name : "";
    g_free(name);
    ReplyFn reply = reply_once(req.name, finish);

    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *key = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &key, &value)) req.headers[lower(key)] = value ? value : "";
    }

    GObjectPtr<GInputStream> body_stream(webkit_uri_scheme_request_get_http_body(request));
    std::string body = read_stream(body_stream.get());
    const std::string* type = req.header("content-type");
    if (type && type->starts_with("application/octet-stream")) {
        req.body = Bytes(body.begin(), body.end());
    } else if (body.empty()) {
        req.body = nlohmann::json::object();
    } else {
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            reply(InvokeReply::error("invalid JSON body for " + req.name));
            return;
        }
        req.body = std::move(parsed);
    }
    router_->route(req, true, std::move(reply));
}

// ---- events ---------------------------------------------------------------------------------

void GtkShell::relay_event(const std::string& event, const nlohmann::json& payload, const std::string& source,
                           const std::optional<std::string>& target) {
    for (const auto& label : events_.receivers(event, target)) {
        WebKitWebView* view = web_view(label);
        if (!view) continue;
        const std::string script = event_delivery_script(event_hook_, event, payload, source);
        webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
}

void GtkShell::emit_to_pages(const std::string& event, const nlohmann::json& payload, const std::string& source) {
    if (on_main_thread()) {
        relay_event(event, payload, source);
        return;
    }
    post_to_main([this, event, payload, source] { relay_event(event, payload, source); });
}

// ---- desktop services -----------------------------------------------------------------------

void GtkShell::post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

struct NotifyJob {
    std::string title;
    std::string body;
};

void send_notification(GDBusConnection* bus, NotifyJob* job, bool markup) {
    std::string body = job->body;
    if (markup) {
        char* escaped = g_markup_escape_text(body.c_str(), gssize(body.size()));
        body = escaped;
        g_free(escaped);
    }
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Nolt", 0u, "", job->title.c_str(), body.c_str(), &actions,
                                         &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           [](GObject* source, GAsyncResult* res, gpointer) {
                               GError* error = nullptr;
                               GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
                               if (v) g_variant_unref(v);
                               if (error) g_error_free(error);  // no notification service: nothing to do
                           },
                           nullptr);
    delete job;
}

}  // namespace

void GtkShell::notify(const std::string& title, const std::string& body) {
    // Everything here is asynchronous: a missing bus or notification service never holds up the
    // caller. The body is escaped only for servers that read markup in it.
    auto* job = new NotifyJob{title, body};
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* res, gpointer data) {
            auto* job = static_cast<NotifyJob*>(data);
            GDBusConnection* bus = g_bus_get_finish(res, nullptr);
            if (!bus) {
                delete job;
                return;
            }
            g_dbus_connection_call(
                bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                    auto* job = static_cast<NotifyJob*>(data);
                    auto* bus = G_DBUS_CONNECTION(source);
                    GVariant* caps = g_dbus_connection_call_finish(bus, res, nullptr);
                    if (!caps) {
                        delete job;
                        g_object_unref(bus);
                        return;
                    }
                    bool markup = false;
                    GVariantIter* iter = nullptr;
                    const char* cap = nullptr;
                    g_variant_get(caps, "(as)", &iter);
                    while (g_variant_iter_next(iter, "&s", &cap)) markup = markup || std::strcmp(cap, "body-markup") == 0;
                    g_variant_iter_free(iter);
                    g_variant_unref(caps);
                    send_notification(bus, job, markup);
                    g_object_unref(bus);
                },
                job);
        },
        job);
}

bool GtkShell::open_with_system(const std::string& uri_or_path) {
    if (uri_or_path.empty()) return false;
    std::string uri;
    if (g_uri_peek_scheme(uri_or_path.c_str())) {
        uri = uri_or_path;
    } else if (g_path_is_absolute(uri_or_path.c_str())) {
        GObjectPtr<GFile> file(g_file_new_for_path(uri_or_path.c_str()));
        char* u = g_file_get_uri(file.get());
        uri = u;
        g_free(u);
    } else {
        return false;
    }
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error) {
        std::fprintf(stderr, "[nolt] cannot open %s: %s\n", uri.c_str(), error->message);
        g_error_free(error);
    }
    return ok;
}

void GtkShell::quit(int exit_code) {
    exit_code_ = exit_code;
    if (loop_) g_main_loop_quit(loop_);
}

}  // namespace nolt
