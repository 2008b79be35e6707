#include "notify.hpp"

namespace nolt {

void notify_reminder_native(HostPort& port, const std::string& title, const std::string& body) {
    port.post_to_main([&port, title, body] { port.notify(title, body); });
}

}  // namespace nolt
