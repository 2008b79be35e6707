// Test tool: what the screen shows, read back from the X server (no compositor, no screenshot tool).
//   x11_snapshot [x y width height]
// writes that part of the root window (all of it without arguments) to stdout as a binary PPM.
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, root, &attrs);
    int x = 0, y = 0, width = attrs.width, height = attrs.height;
    if (argc == 5) {
        x = std::atoi(argv[1]);
        y = std::atoi(argv[2]);
        width = std::atoi(argv[3]);
        height = std::atoi(argv[4]);
    }
    XImage* image = XGetImage(d, root, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 1;
    std::printf("P6\n%d %d\n255\n", width, height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            const unsigned char rgb[3] = {static_cast<unsigned char>((p & image->red_mask) >> 16),
                                          static_cast<unsigned char>((p & image->green_mask) >> 8),
                                          static_cast<unsigned char>(p & image->blue_mask)};
            std::fwrite(rgb, 1, 3, stdout);
        }
    XDestroyImage(image);
    XCloseDisplay(d);
    return 0;
}
