/*
 * Passes a reminder's title and body straight to the host port.
 */
#include "notify.hpp"

namespace nolt {

void notify_reminder_native(HostPort& port, const std::string& title, const std::string& body) {
    port.notify(title, body);
}

}  // namespace nolt
