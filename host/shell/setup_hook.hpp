#pragma once
// The host's own commands and its setup hook, joined to the shell's start-up.
#include <functional>
#include <optional>
#include <string>

namespace nolt {

class GtkShell;

// The tray step of the setup hook: builds the tray menu and icon, or gives the error that ends
// start-up. The tray's shell code declares one static object; without one there is no tray.
struct SetupTrayStep {
    explicit SetupTrayStep(std::function<std::optional<std::string>(GtkShell&)> build);
};

}  // namespace nolt
