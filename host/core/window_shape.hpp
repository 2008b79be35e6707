#pragma once
// The outline of a window that has no compositor to blend its transparent parts: the page's
// rounded panels, as whole-pixel rectangles an X shape can take. Pure arithmetic, so the outline
// can be checked without a display.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace nolt {

// A panel as the page lays it out: its box and corner radius in the page's pixels.
struct RoundedBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The rows of rectangles that cover the panel at `scale` window pixels per page pixel: one row per
// pixel line through the rounded corners (a line is kept where the curve crosses its middle),
// lines that look alike merged, and the straight middle as one rectangle.
std::vector<PixelRect> rounded_box_rects(const RoundedBox& box, double scale);

// The panels of a shape request, {boxes: [{x, y, width, height, radius}, ...]}; an empty list takes
// the shape off. The text is the error for a request that is not of this form.
std::variant<std::vector<RoundedBox>, std::string> parse_shape_boxes(const nlohmann::json& args);

}  // namespace nolt
