#pragma once
// Which plug-in operations each window's page may call, and the check in front of every call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nolt {

struct GrantEntry {
    std::string plugin;   // namespace, as in "plugin:<plugin>|<command>"
    std::string command;
    std::vector<std::string> windows;       // labels, matched exactly
    std::vector<std::string> url_patterns;  // scope on the "url" argument; empty = unscoped
};

struct GrantTable {
    std::vector<GrantEntry> entries;
    const GrantEntry* find(std::string_view plugin, std::string_view command) const;
};

// The grants of this application: every listed operation for both windows.
GrantTable default_grant_table();

// "plugin:sql|load" -> {"sql", "load"}; nullopt when the name is not a plug-in call.
struct PluginName {
    std::string plugin;
    std::string command;
};
std::optional<PluginName> parse_plugin_name(std::string_view name);

// Glob with '*' matching any run of characters (the scope patterns use nothing else).
bool glob_match(std::string_view pattern, std::string_view text);

// An address as the opener takes it: the blanks around it (spaces, tabs, line ends) gone and its
// scheme in lower case, so "  HTTPS://x" is "https://x". The opener's scope check and the opener
// itself both read this form, and the opener hands this form to the system.
std::string normalize_address(std::string_view url);

// A web, mail or phone address ("http://", "https://", "mailto:", "tel:" and something after it),
// read in the normalized form.
bool openable_address(std::string_view normalized);

// Nothing when the call may go ahead; otherwise the refusal text for the page.
// `from_app_origin` is false for pages not served from the app's own assets: they get nothing.
std::optional<std::string> check_grant(const GrantTable& table, std::string_view window, bool from_app_origin,
                                       std::string_view name, const nlohmann::json* args);

}  // namespace nolt
