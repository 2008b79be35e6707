/*
 * Drives nolt::SecretVault through its command entry point and through its direct get, set and
 * remove calls, over a fake keyring that answers late. FakeKeyring only queues a request; nothing
 * is answered until run() drains the queue, so a test that uses the vault directly has to call
 * run() before it looks at a result. Harness ties vault, keyring and log together, and its call()
 * does both steps. The tests change the keyring's flags or contents between calls and compare the
 * reply, the stored items and a later read. The last test checks which window the grant table lets
 * send these commands.
 */
#include "secrets.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using nolt::SecretOutcome;
using nolt::SecretStatus;

// A keyring that answers later, like the real one, and can be switched off.
class FakeKeyring : public nolt::SecretBackend {
public:
    // Both flags are read when a queued request runs, not when it is made, so a change takes
    // effect for whatever is still pending.
    bool available = true;
    bool writes_fail = false;  // reads still answer: a keyring that took earlier writes, then refuses
    std::map<std::string, std::string> items;
    std::deque<std::function<void()>> pending;

    void lookup(const std::string& key, nolt::SecretDone done) override {
        // Key and callback are captured by value because the closure runs after this method has
        // returned, when the caller's references may be gone. The keyring itself is captured by
        // pointer and must outlive its queue.
        pending.push_back([this, key, done] {
            if (!available) return done({SecretStatus::Unavailable, "", "no service"});
            auto it = items.find(key);
            if (it == items.end()) return done({SecretStatus::NotFound, "", ""});
            done({SecretStatus::Ok, it->second, ""});
        });
    }
    void store(const std::string& key, const std::string& value, nolt::SecretDone done) override {
        pending.push_back([this, key, value, done] {
            // The refusal comes before items is touched, so a failed write leaves the earlier
            // value readable. The test of older keyring values depends on that.
            if (!available || writes_fail) return done({SecretStatus::Unavailable, "", "no service"});
            items[key] = value;
            done({SecretStatus::Ok, "", ""});
        });
    }
    void clear(const std::string& key, nolt::SecretDone done) override {
        pending.push_back([this, key, done] {
            if (!available || writes_fail) return done({SecretStatus::Unavailable, "", "no service"});
            // Erasing an absent key does nothing and still answers Ok.
            items.erase(key);
            done({SecretStatus::Ok, "", ""});
        });
    }
    void run() {
        // Each closure is taken off the queue before it runs. A callback may therefore make a
        // further request: it goes to the back and the same loop answers it.
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }
};

nolt::InvokeRequest request(nlohmann::json body) {
    nolt::InvokeRequest r;
    r.window = "main";
    // The name is the same for every request; handle() is given the command as a separate
    // argument.
    r.name = "plugin:secrets|x";
    r.body = std::move(body);
    return r;
}

struct Harness {
    FakeKeyring keyring;
    std::vector<std::string> log;
    // Declared last on purpose: the vault is given the keyring's address and a logger that writes
    // to log, so both must be built before it and destroyed after it.
    nolt::SecretVault vault{&keyring, [this](const std::string& line) { log.push_back(line); }};

    nolt::InvokeReply call(const std::string& command, nlohmann::json body) {
        // Filled either inside handle(), as for a refused argument, or later by run(). Capturing
        // it by reference is fine because the queue is drained before this frame ends.
        std::optional<nolt::InvokeReply> got;
        bool handled = vault.handle(command, request(std::move(body)),
                                    [&](nolt::InvokeReply r) { got = std::move(r); });
        EXPECT_TRUE(handled) << command;
        keyring.run();
        EXPECT_TRUE(got.has_value()) << command << " never answered";
        // A missing reply has already failed the test above; the error value lets the caller carry
        // on without reading an empty optional. ASSERT macros cannot be used here, since they
        // return void.
        return got.value_or(nolt::InvokeReply::error("no answer"));
    }
};

TEST(SecretVault, KeepsTokensInTheKeyringWhenOneAnswers) {
    Harness h;
    // A key that was never stored is not an error: it reads as JSON null.
    EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, nullptr);
    EXPECT_FALSE(h.call("set", {{"key", "nolt_token"}, {"value", "abc.def"}}).is_error());
    EXPECT_EQ(h.keyring.items.at("nolt_token"), "abc.def");
    EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, "abc.def");

    // The copy is the keyring's: a second vault (the next start) sees it.
    nolt::SecretVault next_start(&h.keyring, [](const std::string&) {});
    std::optional<std::string> seen;
    next_start.get("nolt_token", [&](std::optional<std::string> v) { seen = v; });
    h.keyring.run();
    EXPECT_EQ(seen, "abc.def");

    EXPECT_FALSE(h.call("delete", {{"key", "nolt_token"}}).is_error());
    EXPECT_FALSE(h.keyring.items.contains("nolt_token"));
    EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, nullptr);
}

TEST(SecretVault, FallsBackToThisSessionWhenNoKeyringAnswers) {
    Harness h;
    h.keyring.available = false;
    EXPECT_FALSE(h.call("set", {{"key", "nolt_refresh"}, {"value", "r-secret-1"}}).is_error());
    // With nothing in the keyring, the read that follows can only be served from the vault's own
    // memory.
    EXPECT_TRUE(h.keyring.items.empty());
    EXPECT_EQ(h.call("get", {{"key", "nolt_refresh"}}).value, "r-secret-1");

    // The log says what happened without ever carrying the value.
    ASSERT_FALSE(h.log.empty());
    for (const auto& line : h.log) EXPECT_EQ(line.find("r-secret-1"), std::string::npos) << line;

    // A restart (a new vault over the same absent keyring) has forgotten it: log in again.
    nolt::SecretVault next_start(&h.keyring, [](const std::string&) {});
    // Starts with a value so that a callback that never runs fails the check below; an empty
    // optional would pass unnoticed.
    std::optional<std::string> seen = "unset";
    next_start.get("nolt_refresh", [&](std::optional<std::string> v) { seen = v; });
    h.keyring.run();
    EXPECT_EQ(seen, std::nullopt);

    // A keyring that cannot be asked may still hold an older copy: the page hears of it.
    EXPECT_TRUE(h.call("delete", {{"key", "nolt_refresh"}}).is_error());
    // The delete reported an error, yet the session copy is gone: the failure concerns only what
    // the keyring may still hold.
    EXPECT_EQ(h.call("get", {{"key", "nolt_refresh"}}).value, nullptr);
}

TEST(SecretVault, AKeyringThatReturnsMidSessionNeitherLosesNorShadowsTokens) {
    Harness h;
    h.keyring.available = false;
    h.call("set", {{"key", "nolt_token"}, {"value", "held-in-memory"}});
    h.keyring.available = true;
    // Still readable although the keyring has never seen it.
    EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, "held-in-memory");
    // A new token goes to the keyring; the stale session copy must not come back later.
    h.call("set", {{"key", "nolt_token"}, {"value", "fresh"}});
    // Removed behind the vault's back. If the vault still kept "held-in-memory" after the
    // successful set, the next read would bring it up instead of null.
    h.keyring.items.erase("nolt_token");
    EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, nullptr);
}

TEST(SecretVault, AnOlderKeyringValueNeverWinsOverThisSessionsLastWord) {
    // One row is one refused write: the command sent, whether the page sees an error, and what a
    // read must give afterwards.
    struct Case {
        const char* name;
        const char* command;
        nlohmann::json body;
        bool reply_is_error;
        nlohmann::json read_back;
    } cases[] = {
        {"a refused set", "set", {{"key", "nolt_token"}, {"value", "new"}}, false, "new"},
        {"a refused delete", "delete", {{"key", "nolt_token"}}, true, nullptr},
    };
    for (const auto& c : cases) {
        Harness h;
        h.call("set", {{"key", "nolt_token"}, {"value", "old"}});
        ASSERT_EQ(h.keyring.items.at("nolt_token"), "old");
        // From here the keyring still answers reads with "old" but refuses changes, so a vault
        // that simply asked it again would return the outdated token.
        h.keyring.writes_fail = true;
        auto reply = h.call(c.command, c.body);
        EXPECT_EQ(reply.is_error(), c.reply_is_error) << c.name << ": " << reply.value.dump();
        if (c.reply_is_error) {
            EXPECT_EQ(reply.value.get<std::string>().find("old"), std::string::npos) << "never the value";
        }
        // For the refused set the answer is "new", held in memory; for the refused delete it is
        // null, although the keyring still has "old".
        EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, c.read_back) << c.name;
    }
}

TEST(SecretVault, WithoutAnyKeyringSupportKeepsTokensInMemory) {
    // With a null backend there is no queue to drain: the callbacks have run by the time each call
    // returns, so the checks follow directly.
    nolt::SecretVault vault(nullptr, [](const std::string&) {});
    std::optional<std::string> seen;
    vault.set("nolt_token", "t", [] {});
    vault.get("nolt_token", [&](std::optional<std::string> v) { seen = v; });
    EXPECT_EQ(seen, "t");
    vault.remove("nolt_token", [](std::optional<std::string>) {});
    vault.get("nolt_token", [&](std::optional<std::string> v) { seen = v; });
    EXPECT_EQ(seen, std::nullopt);
}

TEST(SecretVault, RefusesMalformedCalls) {
    // Rows cover a key that is absent, of the wrong type, empty, with characters outside the
    // accepted set, or 65 characters long, and a value that is absent, null or one byte over the
    // limit (16 * 1024 + 1 = 16385). A body that is no object at all is reported as a bad key.
    struct Case {
        std::string command;
        nlohmann::json body;
        std::string error;
    } cases[] = {
        {"get", nlohmann::json::object(), "invalid args `key` for get"},
        {"get", {{"key", 5}}, "invalid args `key` for get"},
        {"get", {{"key", ""}}, "invalid args `key` for get"},
        {"set", {{"key", "../etc"}, {"value", "v"}}, "invalid args `key` for set"},
        {"set", {{"key", "Nolt_Token"}, {"value", "v"}}, "invalid args `key` for set"},
        {"set", {{"key", std::string(65, 'a')}, {"value", "v"}}, "invalid args `key` for set"},
        {"set", {{"key", "nolt_token"}}, "invalid args `value` for set"},
        {"set", {{"key", "nolt_token"}, {"value", nullptr}}, "invalid args `value` for set"},
        {"set", {{"key", "nolt_token"}, {"value", std::string(16 * 1024 + 1, 'x')}},
         "invalid args `value` for set"},
        {"delete", {{"key", nlohmann::json::array()}}, "invalid args `key` for delete"},
        {"delete", "nolt_token", "invalid args `key` for delete"},
    };
    for (const auto& c : cases) {
        Harness h;
        auto reply = h.call(c.command, c.body);
        ASSERT_TRUE(reply.is_error()) << c.command << " " << c.body.dump().substr(0, 60);
        EXPECT_EQ(reply.value, c.error);
        // call() has already drained the queue, so an empty keyring shows that the refused call
        // stored nothing.
        EXPECT_TRUE(h.keyring.items.empty());
    }

    Harness h;
    nolt::InvokeRequest raw;
    raw.body = nolt::Bytes{1, 2, 3};
    std::optional<nolt::InvokeReply> got;
    // A body of raw bytes still counts as handled, and the error arrives without run(): it is
    // refused before any keyring answer is needed.
    EXPECT_TRUE(h.vault.handle("set", raw, [&](nolt::InvokeReply r) { got = r; }));
    ASSERT_TRUE(got && got->is_error());
    // False means the command is not one of the vault's, which differs from handling it and
    // replying with an error.
    EXPECT_FALSE(h.vault.handle("list", request({{"key", "nolt_token"}}), [](nolt::InvokeReply) {}));
}

TEST(SecretVault, AcceptsAValueAtTheSizeLimit) {
    Harness h;
    // Exactly 16384 bytes, one fewer than the value refused above, which pins the limit from both
    // sides.
    const std::string big(16 * 1024, 'y');
    EXPECT_FALSE(h.call("set", {{"key", "nolt_token"}, {"value", big}}).is_error());
    EXPECT_EQ(h.call("get", {{"key", "nolt_token"}}).value, big);
}

}  // namespace

#include "grants.hpp"

namespace {

// check_grant() gives nullopt for permission and a refusal text otherwise. The same arguments are
// tried with one thing changed at a time: the window, then the flag, then the command.
TEST(SecretVault, OnlyTheMainWindowMayReachTheTokens) {
    const auto table = nolt::default_grant_table();
    const nlohmann::json args = {{"key", "nolt_token"}};
    for (const char* name : {"plugin:secrets|get", "plugin:secrets|set", "plugin:secrets|delete"}) {
        EXPECT_EQ(nolt::check_grant(table, "main", true, name, &args), std::nullopt) << name;
        EXPECT_EQ(nolt::check_grant(table, "mini", true, name, &args),
                  std::string(name) + " not allowed in window mini");
        EXPECT_NE(nolt::check_grant(table, "main", false, name, &args), std::nullopt) << name;
    }
    // A command the table does not grant is refused even to the main window.
    EXPECT_NE(nolt::check_grant(table, "main", true, "plugin:secrets|list", &args), std::nullopt);
}

}  // namespace
