#pragma once
// The setup hook on this desktop: the data migration, the global hotkey on the X server with its
// fallback and notices, then the tray; afterwards the windows' focus changes reach the pages.
#include <optional>
#include <string>

#include "host_port.hpp"
#include "shell_plugins.hpp"

namespace nolt {

// Main thread, once, after both windows exist and before any page loads. The error text of the
// tray step, which ends start-up.
std::optional<std::string> run_desktop_setup(HostPort& host, const WindowLookup& windows);

}  // namespace nolt
