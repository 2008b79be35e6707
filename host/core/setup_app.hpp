#pragma once
// The host's one-time setup hook: data migration, the global hotkey with its fallback and
// notices, then the tray. Written against the steps it drives, so it runs without a display.
#include <functional>
#include <optional>
#include <string>

namespace nolt {

inline constexpr const char* SETUP_NOTICE_TITLE = "Nolt";
inline constexpr const char* HOTKEY_FALLBACK_NOTICE =
    "Alt+Space 被其他应用占用(常见如 PowerToys Run),已临时改用 Ctrl+Alt+Space;可在 设置 · 通用 里改键";
inline constexpr const char* HOTKEY_FAILED_NOTICE =
    "全局快捷键注册失败,请在 设置 · 通用 里录制其他组合键;托盘左键也能打开迷你条";

struct SetupSteps {
    std::function<void()> migrate;                                    // never fails the hook
    std::function<bool(const std::string& shortcut)> register_hotkey;  // true when registered
    std::function<void(const std::string& title, const std::string& body)> notify;  // not awaited
    std::function<std::optional<std::string>()> build_tray;           // an error text ends start-up
};

// Runs the steps in order and writes ACTIVE_HOTKEY; the error of the tray step, if any.
std::optional<std::string> setup_app(const SetupSteps& steps);

}  // namespace nolt
