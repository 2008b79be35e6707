#pragma once
// The global hotkey the setup hook registered, as get_active_hotkey reports it.
#include <cstdint>
#include <string>

namespace nolt {

// What the setup hook registered as the global hotkey: 0 = "alt+space", 1 = "ctrl+alt+space",
// 2 = none. Written once by the setup hook, on the main thread, before any page can ask.
inline std::uint8_t ACTIVE_HOTKEY = 0;

// "Alt+Space", "Ctrl+Alt+Space" or "" for ACTIVE_HOTKEY 0, 1, 2.
std::string get_active_hotkey();

}  // namespace nolt
