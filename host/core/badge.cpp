/*
 * Paints a count onto an icon by changing its pixels directly. The disc is blended first with a
 * soft edge, then the digit goes over it in opaque white, so that order must stay. Position and
 * radius follow from the image size, while the glyphs keep their fixed pixel size.
 */
#include "badge.hpp"

#include <algorithm>
#include <cmath>

namespace nolt {

namespace {

constexpr std::uint8_t kRed[3] = {214, 73, 74};

// 3 x 5 digits, rows top to bottom, bit 2 = left column.
struct Glyph {
    std::uint8_t rows[5];
};
constexpr Glyph kDigits[10] = {
    {{0b000, 0b000, 0b000, 0b000, 0b000}},  // 0 is never drawn
    {{0b010, 0b110, 0b010, 0b010, 0b111}},  // 1
    {{0b111, 0b001, 0b111, 0b100, 0b111}},  // 2
    {{0b111, 0b001, 0b111, 0b001, 0b111}},  // 3
    {{0b101, 0b101, 0b111, 0b001, 0b001}},  // 4
    {{0b111, 0b100, 0b111, 0b001, 0b111}},  // 5
    {{0b111, 0b100, 0b111, 0b101, 0b111}},  // 6
    {{0b111, 0b001, 0b010, 0b010, 0b010}},  // 7
    {{0b111, 0b101, 0b111, 0b101, 0b111}},  // 8
    {{0b111, 0b101, 0b111, 0b001, 0b111}},  // 9
};
constexpr Glyph kPlus = {{0b000, 0b010, 0b111, 0b010, 0b000}};

void draw_glyph(RgbaImage& image, const Glyph& glyph, long left, long top) {
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (!(glyph.rows[row] & (0b100 >> col))) continue;
            long x = left + col, y = top + row;
            // Clipping matters on tiny icons: at width 8 the radius is 5 and the centre 2, so "9+"
            // starts at x = -2.
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            std::uint8_t* px = image.at(static_cast<int>(x), static_cast<int>(y));
            px[0] = px[1] = px[2] = px[3] = 255;
        }
    }
}

}  // namespace

void draw_care_badge(RgbaImage& image, std::uint32_t count) {
    if (count == 0) return;
    const double w = image.width, h = image.height;
    // A 32-pixel icon gets radius 6.56 and centre 24.44; below about 24 pixels the floor of 5
    // keeps room for the digit.
    const double r = std::max(0.205 * w, 5.0);
    const double cx = w - r - 1, cy = h - r - 1;

    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d > r) continue;
            // Opaque up to one pixel from the rim, then fading: half a pixel inside gives 127.
            const unsigned a =
                d <= r - 1 ? 255u : static_cast<unsigned>(std::trunc(std::min(255.0, std::max(0.0, (r - d) * 255))));
            std::uint8_t* px = image.at(x, y);
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((a * kRed[c] + px[c] * (255 - a)) / 255);
            px[3] = static_cast<std::uint8_t>(std::max<unsigned>(px[3], a));
        }
    }

    const int n = count >= 10 ? 2 : 1;
    const long top = std::lround(cy - 2.5);
    // Glyphs are 3 wide with a gap of 1, so the text is 3 or 7 pixels wide.
    const long left = std::lround(cx - (4.0 * n - 1) / 2);
    draw_glyph(image, kDigits[count >= 10 ? 9 : count], left, top);
    if (n == 2) draw_glyph(image, kPlus, left + 4, top);
}

RgbaImage tray_icon_for_care(std::uint32_t count) {
    RgbaImage icon = default_icon();
    draw_care_badge(icon, count);
    return icon;
}

}  // namespace nolt
