#pragma once
// The application's configuration record: identity, windows, page policy, updater settings,
// default icon and permission grants. Built once at start and never changed afterwards.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grants.hpp"

namespace nolt {

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;  // page address inside the app origin ("index.html", "/#/mini")
    int width = 0;
    int height = 0;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool resizable = true;
    bool center = false;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;  // true: the shell takes file drops, the page never sees them
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // minisign public key as Base64 text
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
    std::string authors;
    std::vector<WindowConfig> windows;  // in creation order
    std::string csp;
    UpdaterConfig updater;
    // 32 x 32 RGBA, 8 bits a channel, for windows without an icon of their own.
    static constexpr int kIconSize = 32;
    std::vector<std::uint8_t> default_icon_rgba;
    GrantTable grants;

    const WindowConfig* window(std::string_view label) const;
};

// Builds the record compiled into the executable. Pure; only allocates.
AppConfig generated_context();

}  // namespace nolt
