#include "setup_app.hpp"

#include "active_hotkey.hpp"
#include "hotkey.hpp"

namespace nolt {

std::optional<std::string> setup_app(const SetupSteps& steps) {
    if (steps.migrate) steps.migrate();

    // Another application holding Alt+Space is common, so its failure is silent: the fallback
    // and its notice tell the user what happened.
    if (!steps.register_hotkey(DEFAULT_HOTKEY)) {
        const bool fallback = steps.register_hotkey(FALLBACK_HOTKEY);
        ACTIVE_HOTKEY = fallback ? 1 : 2;
        if (steps.notify) steps.notify(SETUP_NOTICE_TITLE, fallback ? HOTKEY_FALLBACK_NOTICE : HOTKEY_FAILED_NOTICE);
    }

    if (steps.build_tray) {
        if (auto err = steps.build_tray()) return err;
    }
    return std::nullopt;
}

}  // namespace nolt
