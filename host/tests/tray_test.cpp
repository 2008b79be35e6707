/*
 * Checks the tray from its data to its effects: the menu built from today's events, the numbers
 * that identify its items, the calls a choice makes on the host, and the tooltip and icon given to
 * the registered tray. The badge tests compare single pixels with values worked out by hand. The
 * registered tray is shared state, so the test that sets one clears it again at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <set>

#include "badge.hpp"
#include "fake_host.hpp"
#include "icon.hpp"
#include "tray_menu.hpp"

namespace {

using nolt::TrayMenuItem;
using Kind = nolt::TrayMenuItem::Kind;

// Flattens a menu into one string per item so that a mismatch prints readably. A disabled item
// gets a suffix, and a separator becomes "---" whatever its id.
std::vector<std::string> ids_and_texts(const nolt::TrayMenu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        if (item.kind == Kind::Separator) {
            out.push_back("---");
        } else {
            out.push_back(item.id + "|" + item.text + (item.enabled ? "" : "|disabled"));
        }
    }
    return out;
}

TEST(TrayMenu, ListsAtMostThreeOfTodaysEventsAboveTheFixedItems) {
    // These items follow the event lines in every case, so each case lists only its head.
    const std::vector<std::string> tail = {"---", "open|打开 Nolt", "pause|暂停提醒 1 小时", "settings|设置",
                                           "quit|退出"};
    // The last case passes five events and expects three, with no line for the rest. The label
    // with b_c keeps its single underscore, since building the menu does not escape it.
    struct Case {
        std::vector<std::string> items;
        std::vector<std::string> head;
    } cases[] = {
        {{}, {"today_empty|今天暂无日程|disabled"}},
        {{"09:00 站会"}, {"today_header|今日日程|disabled", "today_0|  09:00 站会|disabled"}},
        {{"09:00 a", "10:30 b_c", "14:00 c"},
         {"today_header|今日日程|disabled", "today_0|  09:00 a|disabled", "today_1|  10:30 b_c|disabled",
          "today_2|  14:00 c|disabled"}},
        {{"1", "2", "3", "4", "5"},
         {"today_header|今日日程|disabled", "today_0|  1|disabled", "today_1|  2|disabled",
          "today_2|  3|disabled"}},
    };
    for (const auto& c : cases) {
        auto expected = c.head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(ids_and_texts(nolt::build_tray_menu(c.items)), expected) << c.items.size() << " items";
    }
}

TEST(TrayMenu, UnderscoresShowAsWritten) {
    // Menus read a single underscore as the mark of an access key, so each one is doubled to be
    // shown: "a_b" becomes "a__b".
    struct Case {
        std::string label, shown;
    } cases[] = {{"  09:00 周会", "  09:00 周会"}, {"a_b", "a__b"}, {"__init__", "____init____"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(nolt::escape_menu_mnemonics(c.label), c.shown) << c.label;
}

TEST(TrayIcon, PixelsGoOutAsArgbInNetworkByteOrder) {
    nolt::RgbaImage img{2, 1, {1, 2, 3, 4, 250, 251, 252, 253}};
    // Alpha moves from last to first in each pixel: 1, 2, 3, 4 goes out as 4, 1, 2, 3.
    EXPECT_EQ(nolt::to_argb32_network_order(img), (std::vector<std::uint8_t>{4, 1, 2, 3, 253, 250, 251, 252}));
}

TEST(TrayMenu, TooltipNamesTheCarePromptOrRests) {
    EXPECT_EQ(nolt::tray_tooltip("喝水,顺便起来走两步"), "Nolt — 喝水,顺便起来走两步");
    // An empty prompt is treated like no prompt, so the tooltip never ends after the dash.
    EXPECT_EQ(nolt::tray_tooltip(std::string()), "Nolt — 在的");
    EXPECT_EQ(nolt::tray_tooltip(std::nullopt), "Nolt — 在的");
}

TEST(TrayMenu, ChoicesReachTheWindowsAndPages) {
    // Event lines lead to no call, and ids are compared exactly, so "Quit" does nothing. The real
    // "quit" has its own test because its second call comes later from another thread.
    struct Case {
        std::string id;
        std::vector<std::string> calls;
    } cases[] = {
        {"open", {"show_main"}},
        {"pause", {"emit nolt://pause-reminders"}},
        {"settings", {"show_main", "emit nolt://open-settings"}},
        {"today_0", {}},
        {"today_empty", {}},
        {"Quit", {}},
    };
    for (const auto& c : cases) {
        // A new host for each case, so calls from one choice cannot show up in the next.
        nolt::testing::FakeHost port;
        nolt::on_tray_menu(port, c.id);
        EXPECT_EQ(port.calls(), c.calls) << c.id;
    }
}

TEST(TrayMenu, ItemsKeepTheirNumbersWhenTheTodayListChanges) {
    const auto three = nolt::build_tray_menu({"09:00 a", "10:00 b", "11:00 c"});
    const auto none = nolt::build_tray_menu({});
    // Gives -1 for an id the menu does not have, a number that is never a choice.
    auto number_of = [](const nolt::TrayMenu& menu, const std::string& id) {
        for (const auto& item : menu)
            if (item.id == id) return nolt::tray_item_number(item);
        return -1;
    };
    // Every item of a menu has its own number, and the fixed items the same one in both layouts.
    for (const auto* menu : {&three, &none}) {
        std::set<int> numbers;
        for (const auto& item : *menu) EXPECT_TRUE(numbers.insert(nolt::tray_item_number(item)).second) << item.id;
        EXPECT_FALSE(numbers.contains(0));  // the menu itself
    }
    for (const char* id : {"open", "pause", "settings", "quit"}) EXPECT_EQ(number_of(three, id), number_of(none, id)) << id;

    // A click can arrive for a layout that has since been replaced. The number is taken from the
    // older menu and looked up in the newer one, where it must mean the same item or nothing.
    struct Case {
        const char* clicked_in_older_layout;
        std::optional<std::string> runs_now;
    } cases[] = {
        {"open", "open"}, {"settings", "settings"}, {"quit", "quit"},
        {"today_2", std::nullopt},       // gone from the menu: ignored
        {"today_header", std::nullopt},  // gone as well
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nolt::tray_menu_choice(none, number_of(three, c.clicked_in_older_layout)), c.runs_now)
            << c.clicked_in_older_layout;
    }
    // Disabled lines, the separator, the menu itself and unknown numbers are no choices.
    for (int n : {number_of(three, "today_0"), number_of(three, "today_header"), number_of(three, ""), 0, -1, 999})
        EXPECT_EQ(nolt::tray_menu_choice(three, n), std::nullopt) << n;
    EXPECT_EQ(nolt::tray_menu_choice(none, number_of(none, "today_empty")), std::nullopt);
}

TEST(TrayMenu, QuitTellsThePagesThenEndsWithCodeZeroAfterTheGrace) {
    static nolt::testing::FakeHost port;  // outlives the detached quit thread
    auto start = std::chrono::steady_clock::now();
    nolt::on_tray_menu(port, "quit");
    // The pages are told before on_tray_menu returns; only the quit itself is delayed.
    EXPECT_EQ(port.calls(), std::vector<std::string>{"emit nolt://quit-requested"});
    // The 30 seconds are just a ceiling for a slow machine; the wait ends as soon as the second
    // call is recorded.
    ASSERT_TRUE(port.wait_for(std::chrono::seconds(30), [&] { return port.calls().size() == 2; }));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(port.calls().back(), "quit 0");
    // Only the lower bound is checked, since a busy machine may take longer but the pages must get
    // their 700 milliseconds.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
}

TEST(TrayCommands, ReplaceTheMenuTooltipAndIconOfTheRegisteredTray) {
    // Without a tray both commands still reply null.
    nolt::register_tray(nullptr);
    EXPECT_EQ(nolt::set_tray_today({"09:00 a"}).value, nullptr);
    EXPECT_EQ(nolt::set_tray_care("x", 3).value, nullptr);

    nolt::testing::RecordingTray tray;
    nolt::register_tray(&tray);
    EXPECT_EQ(nolt::find_tray(), &tray);
    EXPECT_FALSE(nolt::set_tray_today({"09:00 站会", "10:00 b", "11:00 c", "12:00 d"}).is_error());
    // Four events were sent, and the tray gets the menu of the first three.
    EXPECT_EQ(tray.menu, nolt::build_tray_menu({"09:00 站会", "10:00 b", "11:00 c"}));

    EXPECT_FALSE(nolt::set_tray_care("喝水,顺便起来走两步", 1).is_error());
    EXPECT_EQ(tray.tooltip, "Nolt — 喝水,顺便起来走两步");
    EXPECT_EQ(tray.icon.pixels, nolt::tray_icon_for_care(1).pixels);
    // Guards the comparison above: if no badge were drawn, both sides could still agree.
    EXPECT_NE(tray.icon.pixels, nolt::default_icon().pixels);

    // No prompt and a count of zero bring back the resting tooltip and the plain icon.
    EXPECT_FALSE(nolt::set_tray_care(std::nullopt, 0).is_error());
    EXPECT_EQ(tray.tooltip, "Nolt — 在的");
    EXPECT_EQ(tray.icon.pixels, nolt::default_icon().pixels);
    // The tray is a local variable, so its registration has to end before it goes out of scope.
    nolt::register_tray(nullptr);
}

// A uniform picture, so each badge pixel can be checked against hand-worked numbers.
nolt::RgbaImage uniform_32() {
    nolt::RgbaImage img{32, 32, {}};
    // Alpha is 100 and not 255, so a change to a pixel's alpha can be seen as well as a change to
    // its colour.
    for (int i = 0; i < 32 * 32; ++i) img.pixels.insert(img.pixels.end(), {10, 20, 30, 100});
    return img;
}

using Px = std::array<int, 4>;
Px px(const nolt::RgbaImage& img, int x, int y) {
    const auto* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

constexpr Px kBase{10, 20, 30, 100}, kRed{214, 73, 74, 255}, kWhite{255, 255, 255, 255};

// At a rim pixel the colour is mixed by coverage and rounded down. With coverage 158 of 255, red
// is 10 + 204 * 158 / 255 = 136.4, so 136. Alpha becomes the coverage itself, 158, where mixing
// 100 with 255 in the same way would give 196.
TEST(CareBadge, DiscEdgeAndGlyphPixels) {
    struct Probe {
        int x, y;
        Px expected;
    };
    // Counts above nine share the "9+" glyphs, so 10 and 12 are probed for the same shape.
    struct Case {
        std::uint32_t count;
        std::vector<Probe> probes;
    } cases[] = {
        {0, {{24, 24, kBase}, {23, 22, kBase}}},
        // "1" at columns 23-25, rows 22-26.
        {1,
         {{24, 22, kWhite}, {23, 22, kRed}, {25, 22, kRed}, {23, 23, kWhite}, {24, 23, kWhite}, {25, 23, kRed},
          {23, 26, kWhite}, {25, 26, kWhite}, {22, 26, kRed}, {24, 27, kRed},
          // Anti-aliased rim: d = 5.9403 from the centre (24.44, 24.44) gives coverage 158.
          {18, 24, {136, 52, 57, 158}},
          // d = 6.0603 gives 127.
          {30, 24, {111, 46, 51, 127}},
          // Outside the disc.
          {17, 24, kBase}, {31, 31, kBase}, {0, 0, kBase}}},
        {9, {{23, 25, kRed}, {25, 25, kWhite}, {24, 23, kRed}, {23, 23, kWhite}}},
        // "9+": the nine at columns 21-23, the plus at 25-27.
        {10, {{21, 22, kWhite}, {22, 25, kRed}, {23, 25, kWhite}, {24, 24, kRed}, {26, 22, kRed},
              {26, 23, kWhite}, {25, 24, kWhite}, {27, 24, kWhite}, {25, 23, kRed}}},
        {12, {{21, 22, kWhite}, {22, 25, kRed}, {23, 25, kWhite}, {26, 23, kWhite}, {27, 24, kWhite}}},
    };
    for (const auto& c : cases) {
        // Drawing changes the picture in place, so each count starts from a fresh one.
        auto img = uniform_32();
        nolt::draw_care_badge(img, c.count);
        for (const auto& p : c.probes) {
            EXPECT_EQ(px(img, p.x, p.y), p.expected) << "count " << c.count << " at " << p.x << "," << p.y;
        }
    }
}

TEST(CareBadge, CountZeroGivesThePlainIconAndACountOnlyTouchesTheCorner) {
    const auto plain = nolt::default_icon();
    // The loops below read 32 by 32 pixels, so a different size has to stop the test here.
    ASSERT_EQ(plain.width, 32);
    ASSERT_EQ(plain.height, 32);
    EXPECT_EQ(nolt::tray_icon_for_care(0).pixels, plain.pixels);
    auto badged = nolt::tray_icon_for_care(3);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The disc is centred at 24.44 and fades out about 6.56 away, near 17.88, so nothing
            // left of or above pixel 17 may change.
            bool in_corner = x >= 17 && y >= 17;
            if (!in_corner) EXPECT_EQ(px(badged, x, y), px(plain, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(px(badged, 23, 22), kWhite);  // top row of "3"
    EXPECT_EQ(px(badged, 23, 23), kRed);
    // The icon is opaque in its middle and clear in its corners.
    EXPECT_EQ(px(plain, 16, 16)[3], 255);
    EXPECT_EQ(px(plain, 0, 0)[3], 0);
}

}  // namespace
