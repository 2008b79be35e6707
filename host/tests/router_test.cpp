/*
 * Checks how a request name from a window turns into one reply. The router first refuses by page
 * origin, window grant and argument scope, then hands plugin names to the registry and bare names
 * to the command handler; a name that nobody handles gets a not-found error. The harness records
 * which handler ran, so a refusal can be told apart from a handler that answered.
 */
#include <gtest/gtest.h>

#include "plugins.hpp"

namespace nolt {
namespace {

struct Harness {
    GrantTable grants = default_grant_table();
    PluginRegistry registry;
    // Built before the constructor body adds the handlers, yet requests reach them, so the router
    // must work on this same registry and not on a copy. The registry therefore has to be declared
    // above it and outlive it.
    Router router{grants, registry};
    std::vector<std::string> reached;  // which handler saw the request

    Harness() {
        registry.add("sql", "load", [this](const InvokeRequest& r, ReplyFn reply) {
            reached.push_back("sql|load from " + r.window);
            reply(InvokeReply::ok("sqlite:nolt.db"));
        });
        registry.add("opener", "open_url", [this](const InvokeRequest&, ReplyFn reply) {
            reached.push_back("opener|open_url");
            reply(InvokeReply::ok());
        });
        router.set_command_handler([this](const InvokeRequest& r, ReplyFn reply) {
            // False means not handled and must come without a reply, since the router then sends
            // the not-found error itself and call() accepts exactly one reply.
            if (r.name != "get_active_hotkey") return false;
            reached.push_back("command " + r.name);
            reply(InvokeReply::ok("Alt+Space"));
            return true;
        });
    }

    InvokeReply call(const std::string& window, const std::string& name, nlohmann::json args = nlohmann::json::object(),
                     bool app_origin = true) {
        InvokeRequest req{window, name, std::move(args), {}};
        std::optional<InvokeReply> got;
        int replies = 0;
        // The callback writes to locals by reference, so handlers in this harness have to reply
        // before route() returns.
        router.route(req, app_origin, [&](InvokeReply r) {
            ++replies;
            got = std::move(r);
        });
        EXPECT_EQ(replies, 1) << name;
        return got.value_or(InvokeReply::error("no reply"));
    }
};

TEST(Router, RoutesEachKindOfName) {
    struct Case {
        const char* window;
        const char* name;
        nlohmann::json args;
        InvokeReply::Kind kind;
        nlohmann::json value;
        const char* reached;  // "" = no handler ran
    };
    const Case cases[] = {
        {"main", "plugin:sql|load", {{"db", "sqlite:nolt.db"}}, InvokeReply::Kind::Json, "sqlite:nolt.db",
         "sql|load from main"},
        {"mini", "plugin:sql|load", {{"db", "sqlite:nolt.db"}}, InvokeReply::Kind::Json, "sqlite:nolt.db",
         "sql|load from mini"},
        {"main", "get_active_hotkey", nlohmann::json::object(), InvokeReply::Kind::Json, "Alt+Space",
         "command get_active_hotkey"},
        {"main", "notify_reminder", nlohmann::json::object(), InvokeReply::Kind::Error,
         "Command notify_reminder not found", ""},
        // Granted, but no module handles it.
        {"main", "plugin:menu|append", nlohmann::json::object(), InvokeReply::Kind::Error,
         "Command plugin:menu|append not found", ""},
        // Refused before any handler runs.
        {"mini", "plugin:process|exit", nlohmann::json::object(), InvokeReply::Kind::Error,
         "plugin:process|exit not allowed in window mini", ""},
        {"main", "plugin:nolt-notify|sync_reminders", nlohmann::json::object(), InvokeReply::Kind::Error,
         "plugin:nolt-notify|sync_reminders not allowed in window main", ""},
        {"main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, InvokeReply::Kind::Error,
         "plugin:opener|open_url: this address is outside the allowed scope", ""},
        {"main", "plugin:opener|open_url", {{"url", "https://example.com"}}, InvokeReply::Kind::Json, nullptr,
         "opener|open_url"},
    };
    for (const auto& c : cases) {
        // A new harness per case keeps reached from carrying over entries of the previous one.
        Harness h;
        InvokeReply r = h.call(c.window, c.name, c.args);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.value, c.value) << c.name;
        if (*c.reached)
            EXPECT_EQ(h.reached, std::vector<std::string>{c.reached}) << c.name;
        else
            EXPECT_TRUE(h.reached.empty()) << c.name;
    }
}

TEST(Router, PagesFromElsewhereReachNothing) {
    Harness h;
    // The same two calls succeed in the table above with the app's origin, so the false flag alone
    // causes the refusal.
    EXPECT_TRUE(h.call("main", "plugin:sql|load", {{"db", "sqlite:nolt.db"}}, false).is_error());
    EXPECT_TRUE(h.call("main", "get_active_hotkey", nlohmann::json::object(), false).is_error());
    EXPECT_TRUE(h.reached.empty());
}

TEST(Router, WithoutADispatcherEveryCommandIsNotFound) {
    GrantTable grants = default_grant_table();
    PluginRegistry registry;
    // No command handler is set, so the router has to produce the not-found reply on its own.
    Router router(grants, registry);
    std::optional<InvokeReply> got;
    router.route(InvokeRequest{"main", "get_active_hotkey", nlohmann::json::object(), {}}, true,
                 [&](InvokeReply r) { got = std::move(r); });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, "Command get_active_hotkey not found");
}

TEST(PluginRegistry, LaterAddReplacesAndLookupIsExact) {
    PluginRegistry registry;
    int which = 0;
    registry.add("event", "emit", [&](const InvokeRequest&, ReplyFn) { which = 1; });
    registry.add("event", "emit", [&](const InvokeRequest&, ReplyFn) { which = 2; });
    // add() takes module and command apart, while find() expects the joined form with the plugin:
    // prefix; the bare event|emit and a different letter case find nothing.
    const PluginHandler* h = registry.find("plugin:event|emit");
    ASSERT_NE(h, nullptr);
    (*h)(InvokeRequest{}, [](InvokeReply) {});
    EXPECT_EQ(which, 2);
    EXPECT_EQ(registry.find("plugin:event|Emit"), nullptr);
    EXPECT_EQ(registry.find("event|emit"), nullptr);
}

}  // namespace
}  // namespace nolt
