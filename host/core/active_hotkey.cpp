/*
 * Turns the stored hotkey number into its label; unlisted numbers give "".
 */
#include "active_hotkey.hpp"

namespace nolt {

std::string get_active_hotkey() {
    switch (ACTIVE_HOTKEY) {
    case 0: return "Alt+Space";
    case 1: return "Ctrl+Alt+Space";
    default: return "";
    }
}

}  // namespace nolt
