#pragma once
// What the shell puts into its pages: the internals object injected at document start, and
// the scripts that deliver host events to a page.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nolt {

// The app's own origin; pages, assets and the bridge are all served from it.
inline constexpr std::string_view kAppScheme = "nolt";
inline constexpr std::string_view kAppOrigin = "nolt://localhost";
inline constexpr std::string_view kIpcPathPrefix = "/__ipc/";

// True for an address on the app's own origin ("nolt://localhost/..." or the bare origin).
bool is_app_uri(std::string_view uri);

// The document-start script for one window. `hook` names the page-global function through
// which the host delivers events; it is random per process and hidden from enumeration.
std::string bridge_script(std::string_view label, std::string_view version, std::string_view hook);

// The script that hands one event to a page through its hook.
std::string event_delivery_script(std::string_view hook, std::string_view event, const nlohmann::json& payload,
                                  std::string_view source);

// Event names the relay accepts: 1 to 256 characters from letters, digits, '-', '/', ':', '_'.
bool is_valid_event_name(std::string_view name);

}  // namespace nolt
