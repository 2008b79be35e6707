#pragma once
// A reminder or focus notification on the desktop.
#include <string>

#include "host_port.hpp"

namespace nolt {

// Shows the notification with this title and body; callable from any thread. The reminder's id, kind and intrusive flag change nothing on this
// desktop, so the command's caller drops them before calling.
void notify_reminder_native(HostPort& port, const std::string& title, const std::string& body);

}  // namespace nolt
