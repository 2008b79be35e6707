/*
 * Turns rounded panels into whole-pixel rectangles. parse_shape_boxes checks a JSON request and
 * gives plain boxes or an error text, and rounded_box_rects scales one such box and cuts it into
 * rows from top to bottom. Both work only on their arguments and share no state.
 */
#include "window_shape.hpp"

#include <algorithm>
#include <cmath>

namespace nolt {

std::vector<PixelRect> rounded_box_rects(const RoundedBox& box, double scale) {
    std::vector<PixelRect> rects;
    // Written this way round so that NaN is refused along with zero and negative scales.
    if (!(scale > 0)) return rects;
    // Whole pixels that hold any of the panel.
    const int left = static_cast<int>(std::floor(box.x * scale));
    const int top = static_cast<int>(std::floor(box.y * scale));
    const int right = static_cast<int>(std::ceil((box.x + box.width) * scale));
    const int bottom = static_cast<int>(std::ceil((box.y + box.height) * scale));
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0) return rects;
    // A radius above half the shorter side becomes that half, which gives a pill or a circle.
    const double r = std::clamp(box.radius * scale, 0.0, std::min(width, height) / 2.0);
    const int corner_rows = static_cast<int>(std::ceil(r));

    // How far in from each side the line `row` pixels from the top (or bottom) edge starts.
    auto inset = [&](int row) {
        // Distance from the middle of the pixel line to the level of the corner's centre. With r =
        // 4, row 0 has dy = 3.5 and an inset of 4 - 1.94, rounded to 2; row 1 gives 1 and rows 2
        // and 3 give 0.
        const double dy = r - (row + 0.5);
        if (dy <= 0) return 0;
        return static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, r * r - dy * dy))));
    };
    auto add = [&](int y, int rows, int in) {
        if (rows <= 0 || width - 2 * in <= 0) return;
        // Equal insets mean equal widths, so a line that directly follows one can just extend it.
        // A 10 by 10 box with r = 4 ends up as five rectangles.
        if (!rects.empty() && rects.back().x == left + in && rects.back().y + rects.back().height == y)
            rects.back().height += rows;
        else
            rects.push_back(PixelRect{left + in, y, width - 2 * in, rows});
    };
    for (int row = 0; row < corner_rows; ++row) add(top + row, 1, inset(row));
    add(top + corner_rows, height - 2 * corner_rows, 0);
    // Runs from the innermost row outwards, so y keeps growing and the first rows can merge with
    // the middle.
    for (int row = corner_rows - 1; row >= 0; --row) add(bottom - 1 - row, 1, inset(row));
    return rects;
}

std::variant<std::vector<RoundedBox>, std::string> parse_shape_boxes(const nlohmann::json& args) {
    const std::string wrong = "invalid args `boxes`: expected a list of {x, y, width, height, radius}";
    auto list = args.is_object() ? args.find("boxes") : args.end();
    // For anything but an object `list` is only a placeholder, so the type is tested before it is
    // used.
    if (!args.is_object() || list == args.end() || !list->is_array()) return wrong;
    std::vector<RoundedBox> boxes;
    for (const auto& item : *list) {
        if (!item.is_object()) return wrong;
        double field[5];
        const char* names[] = {"x", "y", "width", "height", "radius"};
        for (int i = 0; i < 5; ++i) {
            auto v = item.find(names[i]);
            if (v == item.end() || !v->is_number() || !std::isfinite(v->get<double>())) return wrong;
            field[i] = v->get<double>();
        }
        // x and y may be negative, but sizes may not. One bad item refuses the whole request.
        if (field[2] < 0 || field[3] < 0 || field[4] < 0) return wrong;
        boxes.push_back(RoundedBox{field[0], field[1], field[2], field[3], field[4]});
    }
    return boxes;
}

}  // namespace nolt
