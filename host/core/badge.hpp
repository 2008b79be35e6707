#pragma once
// The care badge on the tray icon: a red disc in the bottom-right corner with the number of
// care prompts that fired since the user last looked, "9+" from ten on.
#include <cstdint>

#include "icon.hpp"

namespace nolt {

// Draws the badge into the image in place; a count of 0 leaves the image as it is.
void draw_care_badge(RgbaImage& image, std::uint32_t count);

// The tray's picture for a count: the default icon, with the badge when the count is above 0.
RgbaImage tray_icon_for_care(std::uint32_t count);

}  // namespace nolt
