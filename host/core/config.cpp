#include "config.hpp"

#include "app_identity.hpp"
#include "icon.hpp"

// Both empty unless the build sets them: such a build never asks for updates.
#ifndef NOLT_UPDATE_ENDPOINT
#define NOLT_UPDATE_ENDPOINT ""
#endif
#ifndef NOLT_UPDATE_PUBKEY
#define NOLT_UPDATE_PUBKEY ""
#endif

namespace nolt {

const WindowConfig* AppConfig::window(std::string_view label) const {
    for (const auto& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

AppConfig generated_context() {
    AppConfig c;
    c.product_name = "Nolt";
    c.version = APP_VERSION;
    c.identifier = APP_IDENTIFIER;
    c.description = "Nolt — the marrowkeel";
    c.package_name = "nolt";
    c.authors = "Nolt";

    WindowConfig main;
    main.label = "main";
    main.title = "Nolt";
    main.url = "index.html";
    main.width = 1500;
    main.height = 760;
    main.min_width = 1000;
    main.min_height = 640;
    main.resizable = true;
    main.center = true;
    main.visible = true;
    main.decorations = true;
    main.transparent = false;
    main.shadow = true;
    main.always_on_top = false;
    main.skip_taskbar = false;
    main.drag_drop_enabled = false;  // dropped files reach the page as drop events

    WindowConfig mini;
    mini.label = "mini";
    mini.title = "Nolt 迷你条";
    mini.url = "/#/mini";
    mini.width = 656;
    mini.height = 400;
    mini.resizable = false;
    mini.center = false;
    mini.visible = false;
    mini.decorations = false;
    mini.transparent = true;
    mini.shadow = false;
    mini.always_on_top = true;
    mini.skip_taskbar = true;
    mini.drag_drop_enabled = true;

    c.windows = {std::move(main), std::move(mini)};

    // The bridge travels over the app's own origin (nolt://localhost), so 'self' and that origin
    // stand where the IPC scheme would.
    c.csp =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "connect-src 'self' nolt: nolt://localhost https: http://localhost:* http://127.0.0.1:*";

    if (std::string_view(NOLT_UPDATE_ENDPOINT).size() > 0) c.updater.endpoints = {NOLT_UPDATE_ENDPOINT};
    c.updater.pubkey = NOLT_UPDATE_PUBKEY;

    c.default_icon_rgba = default_icon().pixels;
    c.grants = default_grant_table();
    return c;
}

}  // namespace nolt
