/*
 * Turns shortcut text such as "CmdOrCtrl+Shift+K" into modifier flags and one X keysym name.
 * parse_accelerator lowers the text, splits it at the plus signs, sets a flag for each modifier
 * word and passes the remaining word to keysym_for. Unknown words, empty parts and a missing or
 * second key give nullopt. canonical writes the result back in a fixed order, here "ctrl+shift+k",
 * so different spellings of one shortcut yield the same string.
 */
#include "hotkey.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace nolt {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Named keys as the browser reports them (lower-cased), and the punctuation characters.
const std::map<std::string, std::string, std::less<>>& key_names() {
    // Lookups use lowered text, so a key written here with a capital would not be found. The
    // values are keysym names, whose case matters.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"space", "space"}, {"enter", "Return"}, {"return", "Return"}, {"tab", "Tab"}, {"escape", "Escape"},
        {"esc", "Escape"}, {"backspace", "BackSpace"}, {"delete", "Delete"}, {"del", "Delete"},
        {"insert", "Insert"}, {"home", "Home"}, {"end", "End"}, {"pageup", "Prior"}, {"pagedown", "Next"},
        {"arrowup", "Up"}, {"arrowdown", "Down"}, {"arrowleft", "Left"}, {"arrowright", "Right"}, {"up", "Up"},
        {"down", "Down"}, {"left", "Left"}, {"right", "Right"}, {"printscreen", "Print"}, {"pause", "Pause"},
        {"capslock", "Caps_Lock"}, {"scrolllock", "Scroll_Lock"}, {"numlock", "Num_Lock"},
        {"contextmenu", "Menu"},
        {",", "comma"}, {".", "period"}, {"/", "slash"}, {";", "semicolon"}, {"'", "apostrophe"},
        {"[", "bracketleft"}, {"]", "bracketright"}, {"\\", "backslash"}, {"-", "minus"}, {"=", "equal"},
        {"`", "grave"}, {"!", "exclam"}, {"@", "at"}, {"#", "numbersign"}, {"$", "dollar"}, {"%", "percent"},
        {"^", "asciicircum"}, {"&", "ampersand"}, {"*", "asterisk"}, {"(", "parenleft"}, {")", "parenright"},
        {"_", "underscore"}, {"+", "plus"}, {"{", "braceleft"}, {"}", "braceright"}, {"|", "bar"},
        {":", "colon"}, {"\"", "quotedbl"}, {"<", "less"}, {">", "greater"}, {"?", "question"},
        {"~", "asciitilde"},
    };
    return names;
}

std::optional<std::string> keysym_for(const std::string& key) {
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return key;  // "a", "7"
    // At most two digits reach stoi, so it cannot overflow. "f5" gives "F5", while "f0" and "f25"
    // are refused; a lone "f" was already taken as a letter above.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' &&
        std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        int n = std::stoi(key.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    auto it = key_names().find(key);
    if (it == key_names().end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::string Accelerator::canonical() const {
    std::string out;
    if (ctrl) out += "ctrl+";
    if (alt) out += "alt+";
    if (shift) out += "shift+";
    if (super) out += "super+";
    return out + keysym;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    std::string t = lower(text);
    std::vector<std::string> parts;
    // The plus key itself can only come last ("ctrl++").
    if (t == "+" || (t.size() >= 2 && t.ends_with("++"))) {
        parts.push_back("+");
        // Cuts the key and the separator before it: "ctrl++" leaves "ctrl", and the key is already
        // in parts. "ctrl+++" leaves "ctrl+", whose empty last part is refused below.
        t.resize(t.size() == 1 ? 0 : t.size() - 2);
        if (t.empty() && parts.size() == 1 && text.size() > 1) return std::nullopt;  // "++"
    }
    if (!t.empty()) {
        std::size_t start = 0;
        for (;;) {
            std::size_t plus = t.find('+', start);
            parts.push_back(t.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
    }
    Accelerator acc;
    std::optional<std::string> key;
    for (const auto& raw : parts) {
        std::string p = raw;
        // Spaces around a part are dropped, so "ctrl + a" works; a part of spaces alone ends up
        // empty and is refused.
        p.erase(0, p.find_first_not_of(' '));
        if (auto last = p.find_last_not_of(' '); last != std::string::npos) p.erase(last + 1);
        if (p.empty()) return std::nullopt;
        // Repeating a modifier just sets its flag again. "cmdorctrl" means Ctrl here, whereas
        // plain "cmd" means Super.
        if (p == "ctrl" || p == "control" || p == "commandorcontrol" || p == "cmdorctrl") acc.ctrl = true;
        else if (p == "alt" || p == "option") acc.alt = true;
        else if (p == "shift") acc.shift = true;
        else if (p == "super" || p == "meta" || p == "cmd" || p == "command" || p == "win") acc.super = true;
        else {
            if (key) return std::nullopt;  // two keys
            key = keysym_for(p);
            if (!key) return std::nullopt;
        }
    }
    // Modifiers alone, or empty text, do not make a shortcut.
    if (!key) return std::nullopt;
    acc.keysym = *key;
    return acc;
}

}  // namespace nolt
