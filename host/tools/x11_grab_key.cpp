// Test tool: another application holding a global shortcut. Grabs Alt+Space (with the Caps Lock
// and Num Lock variants) on the root window, prints "held" and keeps the grab until killed.
// Exits 1 when the grab is refused.
#include <cstdio>
#include <initializer_list>

#include <X11/Xlib.h>

static bool refused = false;
static int on_error(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
}

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    XSetErrorHandler(on_error);
    const KeyCode space = XKeysymToKeycode(d, XStringToKeysym("space"));
    for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(d, space, Mod1Mask | extra, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    if (refused) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
    }
}
