/*
 * Counts listeners per (window, event) pair, so a window keeps receiving an event until each
 * listen is matched by an unlisten or the window is forgotten. The map has no lock; callers must
 * not use it concurrently.
 */
#include "event_hub.hpp"

namespace nolt {

void EventHub::listen(const std::string& window, const std::string& event) { ++counts_[{window, event}]; }

void EventHub::unlisten(const std::string& window, const std::string& event) {
    auto it = counts_.find({window, event});
    if (it == counts_.end()) return;
    if (--it->second <= 0) counts_.erase(it);
}

void EventHub::forget_window(const std::string& window) {
    for (auto it = counts_.begin(); it != counts_.end();) {
        // erase returns the next entry; advancing the erased iterator would be invalid.
        if (it->first.first == window)
            it = counts_.erase(it);
        else
            ++it;
    }
}

std::vector<std::string> EventHub::receivers(const std::string& event, const std::optional<std::string>& target) const {
    std::vector<std::string> out;
    for (const auto& [key, count] : counts_) {
        if (key.second != event || count <= 0) continue;
        if (target && key.first != *target) continue;
        out.push_back(key.first);
    }
    return out;
}

}  // namespace nolt
