#pragma once
// The process-wide values the small host commands read and write, and those commands' bodies.
#include <cstdint>
#include <string>

namespace nolt {

// What the setup hook registered as the global hotkey: 0 = "alt+space", 1 = "ctrl+alt+space",
// 2 = none. Written once by the setup hook, on the main thread, before any page can ask.
inline std::uint8_t ACTIVE_HOTKEY = 0;

// Whether the mini window is centred vertically ("center") rather than placed near the top.
// Written by set_mini_pos and read when the mini window is placed, both on the main thread.
inline bool MINI_CENTERED = false;

// "Alt+Space", "Ctrl+Alt+Space" or "" for ACTIVE_HOTKEY 0, 1, 2.
std::string get_active_hotkey();

void set_mini_pos(const std::string& pos);

}  // namespace nolt
