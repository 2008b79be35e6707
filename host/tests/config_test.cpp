/*
 * Compares the configuration returned by generated_context with values written out here, so a
 * changed setting has to be changed in both places. It covers the identity texts and content
 * policy, the two windows in creation order, the updater and the default icon. The window settings
 * go through a table in which each row turns one setting into text for both windows.
 */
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

std::string yes_no(bool v) { return v ? "yes" : "no"; }
// An unset minimum becomes "none", so it cannot be mistaken for a minimum of 0.
std::string or_none(std::optional<int> v) { return v ? std::to_string(*v) : "none"; }

TEST(ConfigRecord, WindowsInCreationOrderWithTheirAttributes) {
    const AppConfig c = generated_context();
    // An ASSERT, because the references below index the list and would be invalid with fewer
    // windows.
    ASSERT_EQ(c.windows.size(), 2u);
    const WindowConfig& main = c.windows[0];
    const WindowConfig& mini = c.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(mini.label, "mini");
    // Compares addresses: the lookup returns the stored window and not a copy. Labels are
    // case-sensitive, and an unknown one gives null.
    EXPECT_EQ(c.window("mini"), &c.windows[1]);
    EXPECT_EQ(c.window("Main"), nullptr);

    // One row per setting: how to read it, then what the main window and the mini bar hold.
    using Read = std::string (*)(const WindowConfig&);
    struct Row {
        const char* what;
        Read read;
        const char* main;
        const char* mini;
    };
    const Row rows[] = {
        {"title", [](const WindowConfig& w) { return w.title; }, "Nolt", "Nolt 迷你条"},
        {"url", [](const WindowConfig& w) { return w.url; }, "index.html", "/#/mini"},
        {"width", [](const WindowConfig& w) { return std::to_string(w.width); }, "1500", "656"},
        {"height", [](const WindowConfig& w) { return std::to_string(w.height); }, "760", "400"},
        {"min width", [](const WindowConfig& w) { return or_none(w.min_width); }, "1000", "none"},
        {"min height", [](const WindowConfig& w) { return or_none(w.min_height); }, "640", "none"},
        {"resizable", [](const WindowConfig& w) { return yes_no(w.resizable); }, "yes", "no"},
        {"center", [](const WindowConfig& w) { return yes_no(w.center); }, "yes", "no"},
        {"visible", [](const WindowConfig& w) { return yes_no(w.visible); }, "yes", "no"},
        {"decorations", [](const WindowConfig& w) { return yes_no(w.decorations); }, "yes", "no"},
        {"transparent", [](const WindowConfig& w) { return yes_no(w.transparent); }, "no", "yes"},
        {"shadow", [](const WindowConfig& w) { return yes_no(w.shadow); }, "yes", "no"},
        {"always on top", [](const WindowConfig& w) { return yes_no(w.always_on_top); }, "no", "yes"},
        {"skip taskbar", [](const WindowConfig& w) { return yes_no(w.skip_taskbar); }, "no", "yes"},
        {"shell takes drops", [](const WindowConfig& w) { return yes_no(w.drag_drop_enabled); }, "no", "yes"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.read(main), row.main) << row.what << " of main";
        EXPECT_EQ(row.read(mini), row.mini) << row.what << " of mini";
    }
}

TEST(ConfigRecord, UpdaterAndIcon) {
    const AppConfig c = generated_context();
    // A build asks for updates only with both an address and a key; the default build has neither.
    ASSERT_LE(c.updater.endpoints.size(), 1u);
    for (const std::string& endpoint : c.updater.endpoints) {
        EXPECT_TRUE(endpoint.starts_with("https://") || endpoint.starts_with("http://127.0.0.1:")) << endpoint;
        EXPECT_TRUE(endpoint.ends_with("/prod/latest.json")) << endpoint;
    }
    // Without a key there is nothing to check. With one, the length of 152 is 38 groups of four
    // characters, and nothing outside the base64 alphabet may occur.
    if (!c.updater.pubkey.empty()) {
        EXPECT_EQ(c.updater.pubkey.size(), 152u);
        EXPECT_EQ(c.updater.pubkey.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
    }
    // 32 * 32 pixels of four bytes each. It is an ASSERT so that the indexes below stay in range.
    ASSERT_EQ(c.default_icon_rgba.size(), 4096u);
    // Not an empty canvas: the icon has opaque pixels and transparent corners.
    EXPECT_EQ(c.default_icon_rgba[3], 0);                      // top-left alpha
    // Row 16, column 16 is pixel 528; its alpha is the fourth byte, at index 528 * 4 + 3 = 2115.
    EXPECT_EQ(c.default_icon_rgba[(16 * 32 + 16) * 4 + 3], 255);  // centre alpha
}

}  // namespace
}  // namespace nolt
