#pragma once
// The tray icon on this desktop: a StatusNotifierItem with a com.canonical.dbusmenu menu on the
// session bus.
#include <optional>
#include <string>

#include "host_port.hpp"

namespace nolt {

// The setup hook's tray step (main thread): creates the icon "nolt-tray" with the plain icon,
// the resting tooltip and the menu for no events, and registers it for the tray commands.
// A desktop without a session bus or without a tray host is not an error: the icon shows as
// soon as a tray host (a StatusNotifierWatcher) appears. Returns an error text only when the
// icon cannot be built at all.
std::optional<std::string> create_tray(HostPort& port);

}  // namespace nolt
