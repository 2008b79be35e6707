/*
 * Checks which page calls the grant table lets through, by window, origin, command name and, for
 * opened addresses, the URL argument. Nearly every test goes through check(), which passes the
 * default table to check_grant and gets back nullopt for an allowed call or the refusal text. The
 * first test looks at the table itself and skips the entries limited to one window; later tests
 * cover those by name. The last two tests also call the address, glob and name parsing helpers
 * directly.
 */
#include <gtest/gtest.h>

#include <set>

#include "config.hpp"
#include "grants.hpp"
#include "plugins.hpp"

namespace nolt {
namespace {

const GrantTable& table() {
    // Built on first use and then shared, so every test checks against the same table.
    static const GrantTable t = default_grant_table();
    return t;
}

// The defaults describe an ordinary call, with an empty argument object and the app's own origin,
// so a test spells out only what it varies. args is taken by value because check_grant wants a
// pointer to it.
std::optional<std::string> check(const char* window, const char* name, nlohmann::json args = nlohmann::json::object(),
                                 bool app_origin = true) {
    return check_grant(table(), window, app_origin, name, &args);
}

TEST(Grants, EveryEntryIsForBothWindowsAndUnique) {
    // Keys are "plugin|command", so a second entry for the same command fails the insert even if
    // its window list is right.
    std::set<std::string> seen;
    for (const auto& e : table().entries) {
        // The login tokens' keyring and the export's files (main window only) and the mini bar's
        // outline (below).
        if (e.plugin == "secrets" || e.plugin == "download" || (e.plugin == "sql" && e.command == "save_document") ||
            (e.plugin == "window" && e.command == "set_shape"))
            continue;
        EXPECT_EQ(e.windows, (std::vector<std::string>{"main", "mini"})) << e.plugin << "|" << e.command;
        EXPECT_TRUE(seen.insert(e.plugin + "|" + e.command).second) << "duplicate " << e.plugin << "|" << e.command;
    }
    // The configuration's 131 entries plus the SQL bridge's all-or-nothing batch.
    EXPECT_EQ(seen.size(), 132u);
    // Compares sizes only, this time with the skipped entries counted on both sides.
    EXPECT_EQ(generated_context().grants.entries.size(), table().entries.size());
}

TEST(Grants, CallsThePagesMakeAreAllowedFromBothWindows) {
    // None of these needs arguments to be allowed. The opener's open_url depends on its address
    // and is tested separately below.
    const char* allowed[] = {
        "plugin:window|hide",          "plugin:window|show",          "plugin:window|unminimize",
        "plugin:window|set_focus",     "plugin:event|listen",         "plugin:event|emit",
        "plugin:event|emit_to",        "plugin:event|unlisten",       "plugin:sql|load",
        "plugin:sql|select",           "plugin:sql|execute",          "plugin:sql|close",
        "plugin:sql|execute_batch",
        "plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
        "plugin:autostart|enable",     "plugin:autostart|is_enabled", "plugin:notification|notify",
        "plugin:notification|is_permission_granted", "plugin:notification|request_permission",
        "plugin:updater|check",        "plugin:updater|download_and_install", "plugin:process|restart",
        "plugin:app|version",          "plugin:app|name",             "plugin:app|identifier",
    };
    for (const char* window : {"main", "mini"})
        for (const char* name : allowed) EXPECT_EQ(check(window, name), std::nullopt) << window << " " << name;
}

TEST(Grants, RefusedCalls) {
    // Names must match an entry exactly: a capital letter or a trailing blank is enough to turn a
    // granted command into a refused one.
    const char* refused[] = {
        "plugin:process|exit",
        "plugin:nolt-notify|sync_reminders",
        "plugin:nolt-notify|set_quiet_hours",
        "plugin:nolt-notify|drain_native_actions",
        "plugin:nolt-notify|cancel_all_reminders",
        "plugin:nolt-notify|exact_alarm_status",
        "plugin:nolt-notify|open_exact_alarm_settings",
        "plugin:sql|Load",             // case matters
        "plugin:sql|load ",            // no suffix matching
        "plugin:window|close",         // not in the table
        "plugin:window|set_size",
        "plugin:fs|read_file",
    };
    for (const char* window : {"main", "mini"})
        for (const char* name : refused) {
            auto r = check(window, name);
            // Stops the test here when a call was allowed, since the next line dereferences the
            // result.
            ASSERT_TRUE(r.has_value()) << window << " " << name;
            // The refusal repeats the full name and the window, for example "plugin:fs|read_file
            // not allowed in window mini".
            EXPECT_EQ(*r, std::string(name) + " not allowed in window " + window);
        }
}

TEST(Grants, OnlyTheMiniBarShapesItsWindow) {
    EXPECT_EQ(check("mini", "plugin:window|set_shape"), std::nullopt);
    // The entry test skips set_shape, so a grant widened to the main window would be noticed here.
    EXPECT_TRUE(check("main", "plugin:window|set_shape").has_value());
}

TEST(Grants, LoginTokensOnlyFromTheMainWindow) {
    // Both directions are checked: a missing grant would break the main window, and one for both
    // windows would open the keyring to the mini bar.
    for (const char* name : {"plugin:secrets|get", "plugin:secrets|set", "plugin:secrets|delete"}) {
        EXPECT_EQ(check("main", name), std::nullopt) << name;
        EXPECT_TRUE(check("mini", name).has_value()) << name;
    }
}

TEST(Grants, DownloadsOnlyFromTheMainWindow) {
    // save_document belongs to the sql plugin, whose other commands tested here are open to both
    // windows, so the limit is set per command and not per plugin.
    for (const char* name : {"plugin:download|save", "plugin:download|save_attachments", "plugin:sql|save_document"}) {
        EXPECT_EQ(check("main", name), std::nullopt) << name;
        EXPECT_TRUE(check("mini", name).has_value()) << name;
    }
}

TEST(Grants, OtherWindowsAndOtherOriginsGetNothing) {
    // These commands are granted to both real windows, so the refusal comes from the window label.
    // Labels are compared exactly, which is why "MAIN" fails too.
    EXPECT_TRUE(check("automation", "plugin:event|emit").has_value());
    EXPECT_TRUE(check("", "plugin:app|version").has_value());
    EXPECT_TRUE(check("MAIN", "plugin:app|version").has_value());
    // The same call passes from the main window with the app's origin; changing the origin alone
    // refuses it.
    EXPECT_TRUE(check("main", "plugin:app|version", nlohmann::json::object(), false).has_value());
}

// The scope check and the opener read the same normalized address: blanks around it go and the
// scheme is lower-cased, so both let through exactly the same addresses.
TEST(Grants, OpenerScope) {
    struct Case {
        // Held as JSON so that the cases can include a number and a null as well as text.
        nlohmann::json url;
        const char* normalized;  // nullptr: not a text
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/a?b", "https://example.com/a?b", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", true},
        {"mailto:me@example.com", "mailto:me@example.com", true},
        {"tel:+8610", "tel:+8610", true},
        {"HTTPS://Example.com/A", "https://Example.com/A", true},  // only the scheme changes case
        {" https://example.com", "https://example.com", true},
        {"\t\nHttp://example.com/ \r\n", "http://example.com/", true},
        {"MailTo:me@example.com", "mailto:me@example.com", true},
        {"file:///etc/passwd", "file:///etc/passwd", false},
        {"JavaScript:alert(1)", "javascript:alert(1)", false},
        {"ftp://example.com", "ftp://example.com", false},
        {"https:", "https:", false},
        {"https:example.com", "https:example.com", false},
        {"ht tps://example.com", "ht tps://example.com", false},
        {"1http://example.com", "1http://example.com", false},
        {"   ", "", false},
        {42, nullptr, false},
        {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        // A null case leaves the "url" key out altogether, so it tests a missing argument, while
        // 42 tests one of the wrong type. Both must be refused.
        const nlohmann::json args = c.url.is_null() ? nlohmann::json::object() : nlohmann::json{{"url", c.url}};
        auto r = check("mini", "plugin:opener|open_url", args);
        EXPECT_EQ(!r.has_value(), c.allowed) << c.url.dump();
        // Cases without text end here, because get<std::string>() throws on a JSON number or null.
        if (!c.normalized) continue;
        const std::string normalized = normalize_address(c.url.get<std::string>());
        EXPECT_EQ(normalized, c.normalized) << c.url.dump();
        EXPECT_EQ(openable_address(normalized), c.allowed) << c.url.dump();
    }
    // reveal_item_in_dir is granted without a scope.
    EXPECT_EQ(check("main", "plugin:opener|reveal_item_in_dir", {{"path", "/tmp"}}), std::nullopt);
}

TEST(Grants, GlobAndNameParsing) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A star may match nothing, and the pattern must cover the whole text. For "a*a" against
    // "aaaa" the star has to take the middle "aa"; a matcher that stopped at the first following
    // "a" would leave text over and fail.
    const Case cases[] = {
        {"mailto:*", "mailto:", true},  {"mailto:*", "mailto", false}, {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},       {"*", "", true},               {"http://*", "http:/x", false},
        {"a*a", "aaaa", true},          {"abc", "abcd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;

    auto p = parse_plugin_name("plugin:global-shortcut|is_registered");
    // Must hold before p is dereferenced below.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->plugin, "global-shortcut");
    EXPECT_EQ(p->command, "is_registered");
    // A name needs the "plugin:" prefix, a bar, and text on both sides of the bar; each of these
    // lacks at least one.
    for (const char* bad : {"plugin:", "plugin:sql", "plugin:|load", "plugin:sql|", "sql|load", "get_active_hotkey"})
        EXPECT_FALSE(parse_plugin_name(bad)) << bad;
}

}  // namespace
}  // namespace nolt
