#pragma once
// Global shortcut texts as the pages and the setup hook give them ("alt+space",
// "ctrl+super+k"), parsed into modifiers and the X keysym name of the key.
#include <optional>
#include <string>
#include <string_view>

namespace nolt {

struct Accelerator {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string keysym;  // as XStringToKeysym reads it: "space", "k", "F5", "Up", "slash"

    // The one spelling of this combination: modifiers in the order ctrl, alt, shift, super, then
    // the key ("ctrl+alt+space"), so two spellings of one combination compare equal.
    std::string canonical() const;
    bool operator==(const Accelerator&) const = default;
};

// Case is ignored; modifiers may come in any order ("Control", "Cmd", "Win" and "Meta" are
// accepted too). Exactly one key that is not a modifier is required. Nothing for anything else.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The setup hook's two combinations and its notices.
inline constexpr const char* DEFAULT_HOTKEY = "alt+space";
inline constexpr const char* FALLBACK_HOTKEY = "ctrl+alt+space";

}  // namespace nolt
