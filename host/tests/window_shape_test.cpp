#include <gtest/gtest.h>

#include "window_shape.hpp"

namespace nolt {
namespace {

// Whether the pixel (px, py) is in the outline.
bool covered(const std::vector<PixelRect>& rects, int px, int py) {
    for (const auto& r : rects)
        if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) return true;
    return false;
}

TEST(WindowShape, SquareBoxIsOneRectangle) {
    EXPECT_EQ(rounded_box_rects({16, 16, 520, 54, 0}, 1), (std::vector<PixelRect>{{16, 16, 520, 54}}));
    // Fractions of a pixel widen to the whole pixels the panel touches.
    EXPECT_EQ(rounded_box_rects({10.5, 4.25, 20, 10, 0}, 1), (std::vector<PixelRect>{{10, 4, 21, 11}}));
    EXPECT_TRUE(rounded_box_rects({0, 0, 0, 10, 4}, 1).empty());
    EXPECT_TRUE(rounded_box_rects({0, 0, 10, 10, 4}, 0).empty());
}

TEST(WindowShape, RoundedCornersFollowTheCurve) {
    const RoundedBox bar{16, 16, 520, 54, 16};
    const auto rects = rounded_box_rects(bar, 1);
    // Symmetric: each rectangle has its mirror about the middle line, and all are inside the box.
    for (const auto& r : rects) {
        EXPECT_EQ(r.x - 16, 16 + 520 - (r.x + r.width)) << r.x << "," << r.y;
        EXPECT_TRUE(covered(rects, r.x, 16 + 54 - 1 - (r.y - 16)));
        EXPECT_GE(r.y, 16);
        EXPECT_LE(r.y + r.height, 70);
    }
    // Pixel by pixel: a pixel is in exactly when its middle is within the rounded rectangle, give
    // or take the one pixel on the curve that rounding decides.
    int disagreements = 0;
    for (int py = 16; py < 70; ++py)
        for (int px = 16; px < 536; ++px) {
            const double cx = std::clamp(px + 0.5, 32.0, 520.0);
            const double cy = std::clamp(py + 0.5, 32.0, 54.0);
            const double d = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
            if (d < 15.5) EXPECT_TRUE(covered(rects, px, py)) << px << "," << py;
            if (d > 16.5) EXPECT_FALSE(covered(rects, px, py)) << px << "," << py;
            if (d >= 15.5 && d <= 16.5) disagreements += covered(rects, px, py) != (d <= 16);
        }
    EXPECT_LT(disagreements, 16);
    // The corner pixels are out, the middle of each edge in; the straight part is one rectangle.
    EXPECT_FALSE(covered(rects, 16, 16));
    EXPECT_FALSE(covered(rects, 535, 69));
    EXPECT_TRUE(covered(rects, 276, 16));
    EXPECT_TRUE(covered(rects, 16, 43));
    EXPECT_LE(rects.size(), 2u * 16 + 1);
}

TEST(WindowShape, ScaleAndOversizedRadius) {
    // Twice the pixels on a scaled window; a radius above half the height makes a pill.
    const auto scaled = rounded_box_rects({10, 10, 100, 20, 8}, 2);
    EXPECT_FALSE(covered(scaled, 20, 20));
    EXPECT_TRUE(covered(scaled, 119, 20 + 20));
    EXPECT_TRUE(covered(scaled, 20, 40));
    const auto pill = rounded_box_rects({0, 0, 100, 20, 50}, 1);
    EXPECT_TRUE(covered(pill, 0, 10));
    EXPECT_FALSE(covered(pill, 0, 0));
    EXPECT_TRUE(covered(pill, 50, 0));
}

TEST(WindowShape, ParsesTheRequest) {
    auto ok = parse_shape_boxes(nlohmann::json::parse(R"({"boxes":[{"x":16,"y":16,"width":520,"height":54,"radius":16}]})"));
    ASSERT_TRUE(std::holds_alternative<std::vector<RoundedBox>>(ok));
    const auto& boxes = std::get<std::vector<RoundedBox>>(ok);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].width, 520);
    EXPECT_EQ(boxes[0].radius, 16);
    auto none = parse_shape_boxes(nlohmann::json::parse(R"({"boxes":[]})"));
    ASSERT_TRUE(std::holds_alternative<std::vector<RoundedBox>>(none));
    EXPECT_TRUE(std::get<std::vector<RoundedBox>>(none).empty());

    for (const char* bad : {R"({})", R"({"boxes":{}})", R"({"boxes":[1]})", R"({"boxes":[{"x":1,"y":1,"width":2}]})",
                            R"({"boxes":[{"x":"1","y":1,"width":2,"height":2,"radius":0}]})",
                            R"({"boxes":[{"x":1,"y":1,"width":-2,"height":2,"radius":0}]})", R"([])"})
        EXPECT_TRUE(std::holds_alternative<std::string>(parse_shape_boxes(nlohmann::json::parse(bad)))) << bad;
}

}  // namespace
}  // namespace nolt
