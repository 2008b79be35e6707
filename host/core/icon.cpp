/*
 * Draws the application icon from signed distances sampled at pixel centres, and reorders RGBA
 * pixels into the byte order that trays read. default_icon turns the distance to the tile into
 * alpha, and the distance to three strokes into how far white replaces the tile colour. No state
 * is kept between calls; the two public functions share only the RgbaImage layout.
 */
#include "icon.hpp"

#include <algorithm>
#include <cmath>

namespace nolt {

namespace {

constexpr int kSize = 32;

struct Point {
    double x, y;
};

// Signed distance from p to a rounded rectangle given by its corners and corner radius.
double rounded_rect_distance(Point p, Point lo, Point hi, double radius) {
    double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;
    // Half extents less the radius: corners 1 and 31 with radius 7 give 15 - 7 = 8. Subtracting
    // the radius at the end grows this inner box back with round corners.
    double hx = (hi.x - lo.x) / 2 - radius, hy = (hi.y - lo.y) / 2 - radius;
    double qx = std::abs(p.x - cx) - hx, qy = std::abs(p.y - cy) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    double inside = std::min(std::max(qx, qy), 0.0);
    return outside + inside - radius;
}

double segment_distance(Point p, Point a, Point b) {
    double vx = b.x - a.x, vy = b.y - a.y;
    // Clamping the projection to 0..1 gives the strokes round ends. Points a and b must differ, or
    // this divides by zero.
    double t = ((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// Coverage of a pixel by a shape from its signed distance: one pixel of soft edge.
double coverage(double signed_distance) { return std::clamp(0.5 - signed_distance, 0.0, 1.0); }

}  // namespace

std::vector<std::uint8_t> to_argb32_network_order(const RgbaImage& image) {
    std::vector<std::uint8_t> out(image.pixels.size());
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        out[i] = image.pixels[i + 3];
        out[i + 1] = image.pixels[i];
        out[i + 2] = image.pixels[i + 1];
        out[i + 3] = image.pixels[i + 2];
    }
    return out;
}

RgbaImage default_icon() {
    RgbaImage img{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
    const Point strokes[][2] = {
        {{10.5, 22.5}, {10.5, 9.5}},
        {{10.5, 9.5}, {21.5, 22.5}},
        {{21.5, 22.5}, {21.5, 9.5}},
    };
    constexpr double kHalfStroke = 1.7;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Point p{x + 0.5, y + 0.5};
            double tile = coverage(rounded_rect_distance(p, {1, 1}, {31, 31}, 7));
            // A skipped pixel keeps its zero bytes, so it is fully transparent.
            if (tile <= 0) continue;
            double letter = 0;
            for (const auto& s : strokes) {
                // The largest coverage, not the sum, keeps joints where strokes meet from
                // exceeding 1.
                letter = std::max(letter, coverage(segment_distance(p, s[0], s[1]) - kHalfStroke));
            }
            // Indigo tile, the letter blended over it in white.
            double r = 79 + (255 - 79) * letter, g = 70 + (255 - 70) * letter, b = 229 + (255 - 229) * letter;
            std::uint8_t* px = img.at(x, y);
            px[0] = static_cast<std::uint8_t>(std::lround(r));
            px[1] = static_cast<std::uint8_t>(std::lround(g));
            px[2] = static_cast<std::uint8_t>(std::lround(b));
            px[3] = static_cast<std::uint8_t>(std::lround(255 * tile));
        }
    }
    return img;
}

}  // namespace nolt
