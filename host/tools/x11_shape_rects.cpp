// Test tool: the X shape of a window, as a window without a compositor is cut to it.
//   x11_shape_rects <window id> [input]
// prints one "x y width height" line per rectangle of the bounding (or input) shape, in the
// window's own coordinates, and nothing for a window that is not shaped; exit 1 on a bad window.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

static bool bad_window = false;

static int on_error(Display*, XErrorEvent*) {
    bad_window = true;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: x11_shape_rects <window id> [input]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(on_error);
    const Window w = std::strtoul(argv[1], nullptr, 0);
    const bool input = argc > 2 && std::string_view(argv[2]) == "input";
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return 1;
    Bool bounding_shaped = False, clip_shaped = False;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(d, w, &bounding_shaped, &bx, &by, &bw, &bh, &clip_shaped, &cx, &cy, &cw, &ch);
    XSync(d, False);
    if (bad_window) return 1;
    const bool shaped = input ? true : bounding_shaped;
    if (shaped) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d, w, input ? ShapeInput : ShapeBounding, &count, &ordering);
        XSync(d, False);
        if (bad_window) return 1;
        for (int i = 0; i < count; ++i)
            std::printf("%d %d %u %u\n", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        if (rects) XFree(rects);
    }
    XCloseDisplay(d);
    return 0;
}
