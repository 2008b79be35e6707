#include "mini_position.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nolt::mini_position;

TEST(MiniPosition, PlacesTheBarOnThePhysicalMonitor) {
    struct Case {
        const char* what;
        std::int32_t mx, my, w, h;
        double scale;
        bool centred;
        std::int32_t x, y;
    } cases[] = {
        {"2x display, top", 0, 0, 2880, 1800, 2.0, false, 784, 327},
        {"2x display, centre", 0, 0, 2880, 1800, 2.0, true, 784, 760},
        {"1x full HD, top", 0, 0, 1920, 1080, 1.0, false, 632, 196},
        {"1x full HD, centre", 0, 0, 1920, 1080, 1.0, true, 632, 470},
        // The primary display need not sit at the origin.
        {"offset monitor, top", 1920, 200, 1280, 1024, 1.0, false, 1920 + 312, 200 + 186},
        {"negative origin, centre", -1280, -100, 1280, 720, 1.0, true, -1280 + 312, -100 + 290},
        // A monitor narrower than the bar puts it at the left edge; one lower than the centred
        // bar puts it at the top edge.
        {"narrow monitor", 0, 0, 600, 800, 1.0, false, 0, 145},
        {"narrow 2x monitor", 100, 0, 1300, 800, 2.0, false, 100, 145},
        {"short monitor, centre", 0, 0, 1000, 100, 1.0, true, 172, 0},
        // Fractional factors truncate the products and the halves toward zero.
        {"1.5x display, centre", 0, 0, 2561, 1441, 1.5, true, 788, 615},
        {"1.25x display, top", 0, 0, 2400, 1350, 1.25, false, 790, 245},
        // An odd remainder is dropped, never rounded up.
        {"odd width", 0, 0, 657, 11, 1.0, false, 0, 2},
    };
    for (const auto& c : cases) {
        auto p = mini_position(c.mx, c.my, c.w, c.h, c.scale, c.centred);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

TEST(MiniPosition, SaturatesInsteadOfOverflowing) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // An absurd scale makes the bar wider than any monitor: left edge, not a wrapped coordinate.
    auto huge = mini_position(10, 20, 1920, 1080, 1e12, true);
    EXPECT_EQ(huge.x, 10);
    EXPECT_EQ(huge.y, 20);
    // A monitor far right of the origin cannot push the result past the 32-bit range.
    auto far = mini_position(kMax - 10, 0, 1920, 1080, 1.0, false);
    EXPECT_EQ(far.x, kMax);
    // A scale that is not a number counts as a zero-width bar: centred on the full width.
    auto nan = mini_position(0, 0, 1000, 1000, std::nan(""), true);
    EXPECT_EQ(nan.x, 500);
    EXPECT_EQ(nan.y, 500);
}

TEST(MiniPosition, TakesGdkMonitorsInLogicalPixels) {
    struct Case {
        nolt::MonitorGeometry monitor;
        bool centred;
        std::int32_t x, y;  // physical
        std::int32_t lx, ly;  // logical, for the window move
    } cases[] = {
        {{0, 0, 1440, 900, 2}, false, 784, 327, 392, 163},
        {{0, 0, 1440, 900, 2}, true, 784, 760, 392, 380},
        {{1920, 0, 1920, 1080, 1}, false, 2552, 196, 2552, 196},
        // GDK never reports a scale below 1; a zero from a broken query counts as 1.
        {{0, 0, 1920, 1080, 0}, true, 632, 470, 632, 470},
    };
    for (const auto& c : cases) {
        auto p = mini_position(c.monitor, c.centred);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(nolt::to_logical(p.x, c.monitor.scale), c.lx);
        EXPECT_EQ(nolt::to_logical(p.y, c.monitor.scale), c.ly);
    }
}

}  // namespace

namespace {

TEST(MiniPosition, OnlyCenterSelectsTheCentredPlacement) {
    struct Case {
        const char* pos;
        bool centred;
    } cases[] = {{"center", true}, {"top", false}, {"Center", false},
                 {"centre", false}, {"", false}, {"center ", false}};
    for (const auto& c : cases) {
        nolt::set_mini_pos("center");
        nolt::set_mini_pos(c.pos);
        EXPECT_EQ(nolt::MINI_CENTERED.load(), c.centred) << c.pos;
    }
    nolt::set_mini_pos("top");
}

}  // namespace
