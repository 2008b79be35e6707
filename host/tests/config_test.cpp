#include <gtest/gtest.h>

#include "config.hpp"

namespace nolt {
namespace {

TEST(ConfigRecord, IdentityAndPolicy) {
    const AppConfig c = generated_context();
    EXPECT_EQ(c.product_name, "Nolt");
    EXPECT_EQ(c.version, "0.2.0");
    EXPECT_EQ(c.identifier, "app.nolt.desktop");
    EXPECT_EQ(c.description, "Nolt — the marrowkeel");
    EXPECT_EQ(c.package_name, "nolt");
    EXPECT_FALSE(c.authors.empty());
    EXPECT_EQ(c.csp,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src 'self' nolt: nolt://localhost https: http://localhost:* http://127.0.0.1:*");
}

TEST(ConfigRecord, WindowsInCreationOrderWithTheirAttributes) {
    const AppConfig c = generated_context();
    ASSERT_EQ(c.windows.size(), 2u);
    const WindowConfig& main = c.windows[0];
    const WindowConfig& mini = c.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(mini.label, "mini");
    EXPECT_EQ(c.window("mini"), &c.windows[1]);
    EXPECT_EQ(c.window("Main"), nullptr);

    struct Row {
        const char* what;
        std::string main_value, mini_value;
    };
    auto s = [](auto v) { return std::to_string(v); };
    auto opt = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("none"); };
    const Row rows[] = {
        {"title", main.title, mini.title},
        {"url", main.url, mini.url},
        {"width", s(main.width), s(mini.width)},
        {"height", s(main.height), s(mini.height)},
        {"min width", opt(main.min_width), opt(mini.min_width)},
        {"min height", opt(main.min_height), opt(mini.min_height)},
        {"resizable", s(main.resizable), s(mini.resizable)},
        {"center", s(main.center), s(mini.center)},
        {"visible", s(main.visible), s(mini.visible)},
        {"decorations", s(main.decorations), s(mini.decorations)},
        {"transparent", s(main.transparent), s(mini.transparent)},
        {"shadow", s(main.shadow), s(mini.shadow)},
        {"always on top", s(main.always_on_top), s(mini.always_on_top)},
        {"skip taskbar", s(main.skip_taskbar), s(mini.skip_taskbar)},
        {"shell takes drops", s(main.drag_drop_enabled), s(mini.drag_drop_enabled)},
    };
    const std::pair<const char*, const char*> expected[] = {
        {"Nolt", "Nolt 迷你条"}, {"index.html", "/#/mini"}, {"1500", "656"}, {"760", "400"}, {"1000", "none"},
        {"640", "none"},         {"1", "0"},                {"1", "0"},     {"1", "0"},     {"1", "0"},
        {"0", "1"},              {"1", "0"},                {"0", "1"},     {"0", "1"},     {"0", "1"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].main_value, expected[i].first) << rows[i].what << " of main";
        EXPECT_EQ(rows[i].mini_value, expected[i].second) << rows[i].what << " of mini";
    }
}

TEST(ConfigRecord, UpdaterAndIcon) {
    const AppConfig c = generated_context();
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    const std::string& endpoint = c.updater.endpoints[0];
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/prod/latest.json")) << endpoint;
    EXPECT_EQ(c.updater.pubkey.size(), 152u);
    EXPECT_EQ(c.updater.pubkey.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    ASSERT_EQ(c.default_icon_rgba.size(), 4096u);
    // Not an empty canvas: the icon has opaque pixels and transparent corners.
    EXPECT_EQ(c.default_icon_rgba[3], 0);                      // top-left alpha
    EXPECT_EQ(c.default_icon_rgba[(16 * 32 + 16) * 4 + 3], 255);  // centre alpha
}

}  // namespace
}  // namespace nolt
