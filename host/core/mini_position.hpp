#pragma once
// Where the mini bar appears when it is toggled on: horizontally centred for its 656-pixel width,
// and either high in the upper middle of the display (the default) or centred for the 140-pixel
// bar itself (the visible card, not the window's full height). Pure arithmetic, so the placement
// can be checked without a display.
#include <atomic>
#include <cstdint>
#include <string_view>

namespace nolt {

// A monitor as GDK reports it: geometry in logical (application) pixels and an integer scale.
struct MonitorGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int scale = 1;
};

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Logical width of the mini window and the logical height that is centred.
inline constexpr double kMiniWidth = 656.0;
inline constexpr double kMiniCentredHeight = 140.0;
// The display height divided by this is the top of the bar in the default placement.
inline constexpr double kMiniTopDivisor = 5.5;

// The top-left corner of the mini window in physical pixels for a monitor given in physical
// pixels: (mx, my) its origin, (w, h) its size, `scale` its scale factor.
PhysicalPoint mini_position(std::int32_t mx, std::int32_t my, std::int32_t w, std::int32_t h,
                            double scale, bool centred);

// The same for a GDK monitor: its logical geometry is turned into physical pixels first.
PhysicalPoint mini_position(const MonitorGeometry& monitor, bool centred);

// The placement flag: true when the user chose the centred placement. Written only by the
// set_mini_pos command, read by toggle_mini; both may run on different threads.
extern std::atomic<bool> MINI_CENTERED;

// The body of set_mini_pos: centred exactly when `pos` is "center"; anything else is the top.
void set_mini_pos(std::string_view pos);

// Physical pixels back to the logical coordinates that window moves take on a monitor of this scale.
inline std::int32_t to_logical(std::int32_t physical, int scale) {
    return scale > 1 ? physical / scale : physical;
}

}  // namespace nolt
