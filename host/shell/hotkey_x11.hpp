#pragma once
// Global shortcuts on X11: a passive key grab on the root window for each combination (also with
// Caps Lock and Num Lock on, which the user does not think of as modifiers). A key held down
// calls the handler once, not once per auto-repeat.
#include <functional>
#include <map>
#include <string>

#include <gdk/gdk.h>

#include "hotkey.hpp"

namespace nolt {

class X11Hotkeys {
public:
    // The process's one set of grabs, shared by the setup hook and the global-shortcut plug-in.
    static X11Hotkeys& instance();

    // Called on the main thread with the key press's X server time, for every registered shortcut.
    void set_handler(std::function<void(guint32 event_time)> on_press) { on_press_ = std::move(on_press); }

    // Each gives "" on success or why it failed. Main thread only, after the display is open.
    // Registering a combination that is already ours succeeds.
    std::string register_shortcut(const std::string& text);
    std::string unregister_shortcut(const std::string& text);
    void unregister_all();
    bool is_registered(const std::string& text) const;

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        bool down = false;  // pressed and not yet released: further presses are auto-repeat
    };

    bool ensure_display();
    void ungrab(const Grab& grab);
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);

    std::function<void(guint32)> on_press_;
    std::map<std::string, Grab> grabs_;  // by canonical combination
    void* display_ = nullptr;            // the X Display of GDK's default display
    unsigned long root_ = 0;
    unsigned num_lock_mask_ = 0;
    bool filter_installed_ = false;
    int xi_opcode_ = -1;  // the XInput extension's major opcode, -1 without it
};

}  // namespace nolt
