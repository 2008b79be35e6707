/*
 * Decides whether a page may call a plug-in command. default_grant_table expands the per-plug-in
 * lists into one entry per command and adds the entries limited to a single window. check_grant
 * then splits the called name, looks up its entry, and tests the page's origin, the window label
 * and, for a scoped entry, the address in the arguments. What is not listed is refused, so a new
 * command needs an entry here before a page can reach it.
 */
#include "grants.hpp"

#include <cctype>
#include <initializer_list>

namespace nolt {

namespace {

struct PluginCommands {
    const char* plugin;
    std::initializer_list<const char*> commands;
};

// What the configuration grants, by plug-in. Both windows get every entry.
const PluginCommands kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title", "hide", "show", "set_focus",
      "set_position", "unminimize"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    // execute_batch: the documents a store saves together land in one transaction.
    {"sql", {"close", "load", "select", "execute", "execute_batch"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    // Restart after an update only; the pages may not end the process.
    {"process", {"restart"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

// Compared with the output of normalize_address, whose scheme is in lower case, so patterns must
// be written in lower case too.
const char* const kOpenUrlScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

// Returns the first entry with this exact pair, so a second entry for the same command would have
// no effect. The pointer goes stale when entries is changed.
const GrantEntry* GrantTable::find(std::string_view plugin, std::string_view command) const {
    for (const auto& e : entries)
        if (e.plugin == plugin && e.command == command) return &e;
    return nullptr;
}

GrantTable default_grant_table() {
    GrantTable table;
    for (const auto& group : kGranted) {
        for (const char* command : group.commands) {
            // The empty last list means no address scope; only the opener's open_url gets
            // patterns, just below.
            GrantEntry entry{group.plugin, command, {"main", "mini"}, {}};
            if (entry.plugin == "opener" && entry.command == "open_url")
                entry.url_patterns.assign(std::begin(kOpenUrlScope), std::end(kOpenUrlScope));
            table.entries.push_back(std::move(entry));
        }
    }
    // The mini bar's outline on a desktop without a compositor: only the mini bar asks for one.
    table.entries.push_back(GrantEntry{"window", "set_shape", {"mini"}, {}});
    // The account's login tokens: only the main window, which owns the login, may touch them.
    for (const char* command : {"get", "set", "delete"})
        table.entries.push_back(GrantEntry{"secrets", command, {"main"}, {}});
    // Saving an exported file into the download folder: only the main window exports.
    table.entries.push_back(GrantEntry{"download", "save", {"main"}, {}});
    table.entries.push_back(GrantEntry{"download", "save_attachments", {"main"}, {}});
    // Kept out of kGranted, where a command would be granted to the mini window as well.
    table.entries.push_back(GrantEntry{"sql", "save_document", {"main"}, {}});
    return table;
}

// Splits at the first bar, so a further bar would stay in the command. "plugin:|load" and
// "plugin:sql|" give nullopt, because both halves must be non-empty.
std::optional<PluginName> parse_plugin_name(std::string_view name) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
    return PluginName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point: linear enough for short scopes, no recursion.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a star in the pattern is a wildcard even when
        // the text holds a star at that place.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let that star take one more character and retry from there.
            // For "a*c" on "abcc" the star first takes nothing, then "b", then "bc", and the last
            // "c" matches. Only the latest star needs remembering, since an earlier one gains
            // nothing by taking more.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string normalize_address(std::string_view url) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const size_t first = url.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    url = url.substr(first, url.find_last_not_of(kBlanks) - first + 1);
    std::string out(url);
    // A scheme: a letter, then letters, digits, "+", "-" or ".", up to the colon.
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return out;
    for (size_t i = 0; i < colon; ++i) {
        // The cast matters: the character functions are undefined for negative char values, which
        // non-ASCII bytes can have.
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return out;
    }
    for (size_t i = 0; i < colon; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

bool openable_address(std::string_view normalized) {
    // The strict size comparison asks for at least one character after the scheme: "tel:" alone
    // fails, "tel:1" passes.
    for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"})
        if (normalized.size() > scheme.size() && normalized.starts_with(scheme)) return true;
    return false;
}

std::optional<std::string> check_grant(const GrantTable& table, std::string_view window, bool from_app_origin,
                                       std::string_view name, const nlohmann::json* args) {
    auto parsed = parse_plugin_name(name);
    if (!parsed) return std::string(name) + " is not a plug-in command";
    // One text serves a foreign origin, an unlisted command and a wrong window, so the page is not
    // told which test failed.
    const std::string refused = std::string(name) + " not allowed in window " + std::string(window);
    if (!from_app_origin) return refused;
    const GrantEntry* entry = table.find(parsed->plugin, parsed->command);
    if (!entry) return refused;
    bool granted_here = false;
    for (const auto& w : entry->windows) granted_here = granted_here || w == window;
    if (!granted_here) return refused;
    // An unscoped entry is settled here; its arguments are not looked at.
    if (entry->url_patterns.empty()) return std::nullopt;

    // Stays null when the arguments are absent, are not an object, or hold a "url" that is not a
    // string; a scoped command is then refused.
    const nlohmann::json* url = nullptr;
    if (args && args->is_object()) {
        auto it = args->find("url");
        if (it != args->end() && it->is_string()) url = &*it;
    }
    if (!url) return std::string(name) + ": the address is missing";
    // The scope is tested on the normalized form, so blanks or capitals in the scheme do not
    // change the result. One matching pattern is enough.
    const std::string text = normalize_address(url->get_ref<const std::string&>());
    for (const auto& pattern : entry->url_patterns)
        if (glob_match(pattern, text)) return std::nullopt;
    return std::string(name) + ": this address is outside the allowed scope";
}

}  // namespace nolt
