#include "mini_position.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nolt {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

// A product such as 656 × scale, truncated toward zero and held in 32 bits; a product that is not a
// number counts as 0 so a broken scale factor cannot throw the window off the display.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
    if (v <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
    return static_cast<std::int32_t>(std::trunc(v));
}

}  // namespace

std::atomic<bool> MINI_CENTERED{false};

void set_mini_pos(std::string_view pos) { MINI_CENTERED.store(pos == "center"); }

PhysicalPoint mini_position(std::int32_t mx, std::int32_t my, std::int32_t w, std::int32_t h,
                            double scale, bool centred) {
    const std::int64_t bar_w = saturate(kMiniWidth * scale);
    const std::int64_t dx = std::max<std::int64_t>((std::int64_t{w} - bar_w) / 2, 0);
    std::int64_t dy = 0;
    if (centred) {
        const std::int64_t bar_h = saturate(kMiniCentredHeight * scale);
        dy = std::max<std::int64_t>((std::int64_t{h} - bar_h) / 2, 0);
    } else {
        dy = saturate(static_cast<double>(h) / kMiniTopDivisor);
    }
    return {saturate(std::int64_t{mx} + dx), saturate(std::int64_t{my} + dy)};
}

PhysicalPoint mini_position(const MonitorGeometry& m, bool centred) {
    const std::int64_t s = std::max(m.scale, 1);
    return mini_position(saturate(m.x * s), saturate(m.y * s), saturate(m.width * s),
                         saturate(m.height * s), static_cast<double>(s), centred);
}

}  // namespace nolt
