#pragma once
// Which window listens to which event, so the relay evaluates script only in pages that want it.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nolt {

class EventHub {
public:
    void listen(const std::string& window, const std::string& event);
    void unlisten(const std::string& window, const std::string& event);
    // A page that reloads or navigates loses its listeners.
    void forget_window(const std::string& window);

    // The windows that receive `event`: every listening window, or only `target` when given.
    std::vector<std::string> receivers(const std::string& event, const std::optional<std::string>& target = {}) const;

private:
    std::map<std::pair<std::string, std::string>, int> counts_;  // (window, event) -> listeners
};

}  // namespace nolt
