// Test tool: another application holding a global shortcut. Grabs the combination given as its
// argument ("ctrl+alt+k"; Alt+Space without one), with the Caps Lock and Num Lock variants, on
// the root window, prints "held" and keeps the grab until killed. Exits 1 when the grab is
// refused, 3 when the combination cannot be read.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include <X11/Xlib.h>

static bool refused = false;
static int on_error(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
}

struct Combination {
    unsigned modifiers = 0;
    std::string key;
};

// "ctrl", "alt", "shift" and "super" before the key, joined by "+".
static bool parse(std::string_view text, Combination& out) {
    while (!text.empty()) {
        const auto plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        if (plus == std::string_view::npos) {
            out.key = part;
            return !out.key.empty();
        }
        if (part == "ctrl") out.modifiers |= ControlMask;
        else if (part == "alt") out.modifiers |= Mod1Mask;
        else if (part == "shift") out.modifiers |= ShiftMask;
        else if (part == "super") out.modifiers |= Mod4Mask;
        else return false;
        text.remove_prefix(plus + 1);
    }
    return false;
}

int main(int argc, char** argv) {
    Combination combination{Mod1Mask, "space"};
    if (argc > 1) {
        combination = {};
        if (!parse(argv[1], combination)) return 3;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    XSetErrorHandler(on_error);
    const KeySym sym = XStringToKeysym(combination.key.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) return 3;
    for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(d, code, combination.modifiers | extra, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    if (refused) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
    }
}
