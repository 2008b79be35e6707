/*
 * Builds the tray menu from today's lines and turns a click back into an action. Entries get
 * numbers that depend on their id, not their position; `tray_menu_choice` maps a number to an id,
 * and `on_tray_menu` acts on such ids. The two `set_tray_` commands reach the desktop icon through
 * one registered pointer and change nothing when it is null.
 */
#include "tray_menu.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "badge.hpp"

namespace nolt {

TrayMenuItem today_menu_item(std::string id, std::string text) {
    return {TrayMenuItem::Kind::Item, std::move(id), std::move(text), false};
}

TrayMenu build_tray_menu(const std::vector<std::string>& items) {
    TrayMenu menu;
    if (items.empty()) {
        menu.push_back(today_menu_item("today_empty", "今天暂无日程"));
    } else {
        menu.push_back(today_menu_item("today_header", "今日日程"));
        // Lines after the third are dropped, so the ids run from "today_0" to "today_2" at most.
        for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
            menu.push_back(today_menu_item("today_" + std::to_string(i), "  " + items[i]));
        }
    }
    menu.push_back({TrayMenuItem::Kind::Separator, "", "", true});
    menu.push_back({TrayMenuItem::Kind::Item, "open", "打开 Nolt", true});
    menu.push_back({TrayMenuItem::Kind::Item, "pause", "暂停提醒 1 小时", true});
    menu.push_back({TrayMenuItem::Kind::Item, "settings", "设置", true});
    menu.push_back({TrayMenuItem::Kind::Item, "quit", "退出", true});
    return menu;
}

namespace {
constexpr int kTodayLineNumbers = 100;  // "today_<i>" is 100 + i
}  // namespace

int tray_item_number(const TrayMenuItem& item) {
    if (item.kind == TrayMenuItem::Kind::Separator) return 5;
    static constexpr std::pair<std::string_view, int> fixed[] = {
        {"open", 1}, {"pause", 2}, {"settings", 3}, {"quit", 4}, {"today_empty", 10}, {"today_header", 11},
    };
    for (const auto& [id, number] : fixed)
        if (item.id == id) return number;
    constexpr std::string_view line = "today_";
    int index = -1;
    // "today_2" parses to 2 and yields 102. Without digits after the prefix `from_chars` leaves
    // `index` at -1, so an unknown id yields -1.
    if (item.id.starts_with(line)) std::from_chars(item.id.data() + line.size(), item.id.data() + item.id.size(), index);
    return index >= 0 ? kTodayLineNumbers + index : -1;
}

const TrayMenuItem* tray_item_by_number(const TrayMenu& menu, int number) {
    for (const auto& item : menu)
        if (tray_item_number(item) == number) return &item;
    return nullptr;
}

std::optional<std::string> tray_menu_choice(const TrayMenu& menu, int number) {
    const TrayMenuItem* item = tray_item_by_number(menu, number);
    // A number can match an entry that is no choice: 5 finds the separator and 100 the disabled
    // "today_0", and both give nullopt.
    if (!item || item->kind != TrayMenuItem::Kind::Item || !item->enabled) return std::nullopt;
    return item->id;
}

std::string escape_menu_mnemonics(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    // Going byte by byte is enough, as "_" never occurs inside a multi-byte UTF-8 sequence; "a_b"
    // becomes "a__b".
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

std::string tray_tooltip(const std::optional<std::string>& care_text) {
    // An empty text counts as none, so the tooltip never ends in a bare dash.
    if (care_text && !care_text->empty()) return "Nolt — " + *care_text;
    return TRAY_TOOLTIP_DEFAULT;
}

namespace {
// Borrowed, not owned: the tray must be unregistered with nullptr before it is destroyed. The
// atomic covers the pointer alone, not calls made on the tray.
std::atomic<TrayView*> g_tray{nullptr};
}  // namespace

void register_tray(TrayView* tray) { g_tray.store(tray); }

TrayView* find_tray() { return g_tray.load(); }

InvokeReply set_tray_today(const std::vector<std::string>& items) {
    if (TrayView* tray = find_tray()) tray->set_menu(build_tray_menu(items));
    return InvokeReply::ok();
}

InvokeReply set_tray_care(const std::optional<std::string>& text, std::uint32_t count) {
    if (TrayView* tray = find_tray()) {
        tray->set_tooltip(tray_tooltip(text));
        // Drawn afresh from the plain icon each time, so a count of 0 clears an earlier badge.
        tray->set_icon(tray_icon_for_care(count));
    }
    return InvokeReply::ok();
}

void on_tray_menu(HostPort& port, std::string_view id) {
    if (id == "open") {
        port.show_main();
    } else if (id == "pause") {
        port.emit_to_pages("nolt://pause-reminders", nullptr);
    } else if (id == "settings") {
        port.show_main();
        port.emit_to_pages("nolt://open-settings", nullptr);
    } else if (id == "quit") {
        port.emit_to_pages("nolt://quit-requested", nullptr);
        // The wait gets its own thread so that the caller returns at once instead of blocking for
        // the 700 ms grace time. The thread is detached and holds `port` by reference, so `port`
        // must outlive it, and `quit` is called from that thread.
        std::thread([&port] { exit_after_grace(port); }).detach();
    }
}

void exit_after_grace(HostPort& port, int grace_ms) {
    // sleep_for resumes after a signal until the whole time has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(grace_ms));
    port.quit(0);
}

}  // namespace nolt
