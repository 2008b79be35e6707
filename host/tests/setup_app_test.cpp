/*
 * Checks the order of work in nolt::setup_app and which hotkey it ends up with. Recorder supplies
 * the steps as callbacks that write down each call, so a whole run can be compared as one list of
 * strings. The outcome is also read from ACTIVE_HOTKEY, which outlives a run and has to be reset
 * between runs.
 */
#include "setup_app.hpp"

#include <gtest/gtest.h>

#include <set>

#include "active_hotkey.hpp"

namespace {

struct Recorder {
    std::vector<std::string> calls;
    std::set<std::string> taken;  // combinations another application holds
    std::optional<std::string> tray_error;

    nolt::SetupSteps steps() {
        // Filled by position: migrate, register, notify, tray. The callbacks point back at this
        // Recorder, which must outlive the setup run.
        return {
            [this] { calls.push_back("migrate"); },
            [this](const std::string& s) {
                calls.push_back("register " + s);
                return !taken.count(s);
            },
            [this](const std::string& t, const std::string& b) { calls.push_back("notify " + t + " | " + b); },
            [this] {
                calls.push_back("tray");
                return tray_error;
            },
        };
    }
};

TEST(SetupApp, RegistersTheHotkeyWithItsFallbackAndNotices) {
    const std::string fallback_notice =
        "notify Nolt | Alt+Space 被其他应用占用(常见如 PowerToys Run),已临时改用 Ctrl+Alt+Space;可在 设置 · 通用 里改键";
    const std::string failed_notice =
        "notify Nolt | 全局快捷键注册失败,请在 设置 · 通用 里录制其他组合键;托盘左键也能打开迷你条";
    struct Case {
        std::set<std::string> taken;
        std::vector<std::string> calls;
        // 0 is the first choice, 1 the fallback, and 2 means neither registered, reported as an
        // empty name.
        std::uint8_t active;
        const char* reported;
    } cases[] = {
        {{}, {"migrate", "register alt+space", "tray"}, 0, "Alt+Space"},
        {{"alt+space"},
         {"migrate", "register alt+space", "register ctrl+alt+space", fallback_notice, "tray"}, 1, "Ctrl+Alt+Space"},
        {{"alt+space", "ctrl+alt+space"},
         {"migrate", "register alt+space", "register ctrl+alt+space", failed_notice, "tray"}, 2, ""},
    };
    for (const auto& c : cases) {
        // The previous row leaves its own result in this global.
        nolt::ACTIVE_HOTKEY = 0;
        Recorder r;
        r.taken = c.taken;
        EXPECT_EQ(nolt::setup_app(r.steps()), std::nullopt);
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_EQ(nolt::ACTIVE_HOTKEY, c.active);
        EXPECT_EQ(nolt::get_active_hotkey(), c.reported);
    }
    nolt::ACTIVE_HOTKEY = 0;
}

TEST(SetupApp, OnlyTheTrayCanFailIt) {
    Recorder r;
    r.tray_error = "no tray menu";
    // The tray's message is returned unchanged, after migration and hotkey registration have
    // already run.
    EXPECT_EQ(nolt::setup_app(r.steps()), std::optional<std::string>("no tray menu"));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"migrate", "register alt+space", "tray"}));
}

}  // namespace
