#pragma once
// The tray's model, without any desktop: its id, tooltip, the menu built from today's events
// and what each menu choice does. The shell shows it as a StatusNotifierItem.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_port.hpp"
#include "icon.hpp"
#include "ipc.hpp"

namespace nolt {

inline constexpr const char* TRAY_ID = "nolt-tray";
inline constexpr const char* TRAY_TOOLTIP_DEFAULT = "Nolt — 在的";
// How long "quit" leaves the main window to stop a running focus session.
inline constexpr int TRAY_QUIT_GRACE_MS = 700;

struct TrayMenuItem {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string id;    // empty for a separator
    std::string text;  // as shown, before any escaping the desktop needs
    bool enabled = true;

    bool operator==(const TrayMenuItem&) const = default;
};
using TrayMenu = std::vector<TrayMenuItem>;

// A disabled line of the today part of the menu.
TrayMenuItem today_menu_item(std::string id, std::string text);

// Header and at most three of today's lines (or the line for none), a separator, then
// "open", "pause", "settings" and "quit".
TrayMenu build_tray_menu(const std::vector<std::string>& items);

// The number the desktop knows an item by. Each kind of item keeps its number whatever the today
// list holds ("open" is always 1), and the today lines have a range of their own, so a click that
// the desktop computed from an older layout can never run a different item.
int tray_item_number(const TrayMenuItem& item);

// The item the desktop's click on `number` means in `menu`, or nullptr when no item of the menu
// has that number (the click came from an older layout).
const TrayMenuItem* tray_item_by_number(const TrayMenu& menu, int number);

// The id of the choice to carry out for a click on `number`: only enabled items of the current
// menu are choices.
std::optional<std::string> tray_menu_choice(const TrayMenu& menu, int number);

// A label as desktop menus should show it: "_" marks a mnemonic there, so each is doubled.
std::string escape_menu_mnemonics(std::string_view label);

// "Nolt — " and the care text, or the resting tooltip when there is none.
std::string tray_tooltip(const std::optional<std::string>& care_text);

// The tray icon as the desktop shows it. The shell registers its icon once it exists; the
// commands change it only on the main thread.
class TrayView {
public:
    virtual ~TrayView() = default;
    virtual void set_menu(const TrayMenu& menu) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
    virtual void set_icon(const RgbaImage& icon) = 0;
};

// The shell's icon with the id "nolt-tray" (nullptr to forget it); `find_tray` gives it back,
// or nullptr when there is none.
void register_tray(TrayView* tray);
TrayView* find_tray();

// The command bodies; both reply null, with or without a tray.
InvokeReply set_tray_today(const std::vector<std::string>& items);
InvokeReply set_tray_care(const std::optional<std::string>& text, std::uint32_t count);

// Carries out the menu choice with this item id; ids of the disabled lines do nothing.
void on_tray_menu(HostPort& port, std::string_view id);

// The quit thread's body: waits out the grace time, then ends the event loop with code 0.
void exit_after_grace(HostPort& port, int grace_ms = TRAY_QUIT_GRACE_MS);

}  // namespace nolt
