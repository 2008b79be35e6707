#pragma once
// The application's own icon, drawn in code so every size and colour is ours and exact.
#include <cstdint>
#include <vector>

namespace nolt {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4

    std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

// The pixels as 32-bit ARGB words in network byte order (A, R, G, B bytes), the form desktop
// trays take icons in.
std::vector<std::uint8_t> to_argb32_network_order(const RgbaImage& image);

// The 32 x 32 icon of the windows and the tray: a rounded indigo square with a white "N".
RgbaImage default_icon();

}  // namespace nolt
