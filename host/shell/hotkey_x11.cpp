#include "hotkey_x11.hpp"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace nolt {

namespace {

constexpr unsigned kModifierMask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

Display* xdisplay(void* d) { return static_cast<Display*>(d); }

// The mode field of a keyboard focus change, core or XInput 2 (GDK reads the latter when the
// server has it; both number the modes alike), or null for any other event.
int* focus_mode(XEvent* ev, int xi_opcode) {
    if (ev->type == FocusIn || ev->type == FocusOut) return &ev->xfocus.mode;
    if (ev->type != GenericEvent || ev->xcookie.extension != xi_opcode || !ev->xcookie.data) return nullptr;
    if (ev->xcookie.evtype != XI_FocusIn && ev->xcookie.evtype != XI_FocusOut) return nullptr;
    return &static_cast<XIFocusInEvent*>(ev->xcookie.data)->mode;
}

unsigned find_num_lock_mask(Display* dpy) {
    unsigned mask = 0;
    const KeyCode num_lock = XKeysymToKeycode(dpy, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (!map) return Mod2Mask;
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (num_lock && map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

}  // namespace

X11Hotkeys& X11Hotkeys::instance() {
    static X11Hotkeys hotkeys;
    return hotkeys;
}

bool X11Hotkeys::ensure_display() {
    if (display_) return true;
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return false;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
    display_ = dpy;
    root_ = DefaultRootWindow(dpy);
    num_lock_mask_ = find_num_lock_mask(dpy);
    // Held keys then repeat as presses only, so a press while the key is down is a repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    int first_event = 0, first_error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode_, &first_event, &first_error)) xi_opcode_ = -1;
    if (!filter_installed_) {
        gdk_window_add_filter(nullptr, &X11Hotkeys::filter, this);
        filter_installed_ = true;
    }
    return true;
}

std::string X11Hotkeys::register_shortcut(const std::string& text) {
    auto acc = parse_accelerator(text);
    if (!acc) return "快捷键写法不对: " + text;
    const std::string key = acc->canonical();
    if (grabs_.count(key)) return "";
    if (!ensure_display()) return "这个桌面不支持全局快捷键";
    Display* dpy = xdisplay(display_);
    const KeySym sym = XStringToKeysym(acc->keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (!code) return "键盘上没有这个键: " + text;

    Grab grab;
    grab.keycode = code;
    grab.modifiers = (acc->ctrl ? ControlMask : 0) | (acc->alt ? Mod1Mask : 0) | (acc->shift ? ShiftMask : 0) |
                     (acc->super ? Mod4Mask : 0);
    // A grab that another client holds fails asynchronously (BadAccess); the trap collects it.
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned extra : {0u, unsigned(LockMask), num_lock_mask_, unsigned(LockMask) | num_lock_mask_}) {
        XGrabKey(dpy, code, grab.modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(dpy, False);
    if (gdk_x11_display_error_trap_pop(gd) != 0) {
        ungrab(grab);  // release the variants that did succeed
        return "快捷键 " + text + " 已被其他应用占用";
    }
    grabs_.emplace(key, grab);
    return "";
}

void X11Hotkeys::ungrab(const Grab& grab) {
    Display* dpy = xdisplay(display_);
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned extra : {0u, unsigned(LockMask), num_lock_mask_, unsigned(LockMask) | num_lock_mask_}) {
        XUngrabKey(dpy, grab.keycode, grab.modifiers | extra, root_);
    }
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
}

std::string X11Hotkeys::unregister_shortcut(const std::string& text) {
    auto acc = parse_accelerator(text);
    if (!acc) return "快捷键写法不对: " + text;
    auto it = grabs_.find(acc->canonical());
    if (it == grabs_.end()) return "";
    ungrab(it->second);
    grabs_.erase(it);
    return "";
}

void X11Hotkeys::unregister_all() {
    for (const auto& [key, grab] : grabs_) ungrab(grab);
    grabs_.clear();
}

bool X11Hotkeys::is_registered(const std::string& text) const {
    auto acc = parse_accelerator(text);
    return acc && grabs_.count(acc->canonical());
}

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* hotkeys = static_cast<X11Hotkeys*>(self);
    auto* ev = static_cast<XEvent*>(xevent);
    // While a grabbed hotkey is held, X moves the keyboard focus to the grab (mode Grab) and back
    // on release (Ungrab); GDK takes the first for a focus loss, so the bar shown by that very
    // press would hide at once. Such a change is no move of the focus: drop it. A real move made
    // while the keys are held (the bar taking the focus as it shows) comes as WhileGrabbed, which
    // GDK ignores; pass it on as an ordinary one.
    if (int* mode = focus_mode(ev, hotkeys->xi_opcode_)) {
        // A grab of GTK's own (a pop-up of the page) keeps GTK's focus rules.
        GdkDisplay* gd = gdk_display_get_default();
        GdkSeat* seat = gd ? gdk_display_get_default_seat(gd) : nullptr;
        GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
        if (keyboard && gdk_display_device_is_grabbed(gd, keyboard)) return GDK_FILTER_CONTINUE;
        if (*mode == NotifyGrab) return GDK_FILTER_REMOVE;
        if (*mode == NotifyWhileGrabbed) *mode = NotifyNormal;
        return GDK_FILTER_CONTINUE;
    }
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = ev->xkey;
    if (key.root != hotkeys->root_ || key.window != hotkeys->root_) return GDK_FILTER_CONTINUE;
    for (auto& [name, grab] : hotkeys->grabs_) {
        if (grab.keycode != key.keycode || (key.state & kModifierMask) != grab.modifiers) continue;
        if (ev->type == KeyRelease) {
            grab.down = false;
        } else if (!grab.down) {
            grab.down = true;
            if (hotkeys->on_press_) hotkeys->on_press_(static_cast<guint32>(key.time));
        }
        return GDK_FILTER_REMOVE;
    }
    // A release after the modifiers changed still ends the press of that key.
    if (ev->type == KeyRelease) {
        for (auto& [name, grab] : hotkeys->grabs_) {
            if (grab.keycode == key.keycode) grab.down = false;
        }
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace nolt
