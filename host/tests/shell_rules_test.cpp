// Rules of the shell that need no display: navigation, the page bridge text, event listeners,
// embedded assets and the fatal-error line.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include <brotli/encode.h>

#include "assets.hpp"
#include "event_hub.hpp"
#include "navigation.hpp"
#include "page_bridge.hpp"
#include "panic.hpp"

namespace nolt {
namespace {

// An app address is allowed however it was reached. An outside address leaves for another program
// only from a left-button link click that asks for a new window, by target or by Ctrl or Shift;
// Alt or Meta cancels that. Schemes such as file and javascript are refused even then, and the
// scheme is matched without regard to case, as TEL shows.
TEST(Navigation, Verdicts) {
    using V = NavigationVerdict;
    struct Case {
        NavigationRequest r;
        V verdict;
    };
    // The flags are positional: new window, Ctrl, Shift, Alt, Meta, then the button. Button 1 is
    // the default, so a row names only what departs from a plain left click.
    auto link = [](std::string uri, bool new_window, bool ctrl = false, bool shift = false, bool alt = false,
                   bool meta = false, unsigned button = 1) {
        NavigationRequest r;
        r.uri = std::move(uri);
        r.new_window = new_window;
        r.link_click = true;
        r.mouse_button = button;
        r.ctrl = ctrl;
        r.shift = shift;
        r.alt = alt;
        r.meta = meta;
        return r;
    };
    // Sets nothing but the address, so the request is not marked as a link click.
    auto load = [](std::string uri) {
        NavigationRequest r;
        r.uri = std::move(uri);
        return r;
    };
    const Case cases[] = {
        {load("nolt://localhost/index.html"), V::Allow},
        {load("nolt://localhost/#/mini"), V::Allow},
        {load("nolt://localhost"), V::Allow},
        {load("nolt://localhostevil/"), V::Refuse},
        {load("nolt://other/index.html"), V::Refuse},
        {load("https://example.com/"), V::Refuse},
        {load("file:///etc/passwd"), V::Refuse},
        {load("about:blank"), V::Allow},
        {link("https://example.com/", false), V::Refuse},            // plain click: stays, nothing opens
        {link("https://example.com/", true), V::OpenExternally},     // target _blank
        {link("mailto:a@b.c", true), V::OpenExternally},
        {link("TEL:123", true), V::OpenExternally},
        {link("https://example.com/", false, true), V::OpenExternally},  // Ctrl
        {link("https://example.com/", false, false, true), V::OpenExternally},  // Shift
        {link("https://example.com/", true, false, false, true), V::Refuse},    // Alt
        {link("https://example.com/", true, false, false, false, true), V::Refuse},  // Meta
        {link("https://example.com/", true, false, false, false, false, 2), V::Refuse},  // middle button
        {link("file:///etc/passwd", true), V::Refuse},
        {link("javascript:alert(1)", false, true), V::Refuse},
        {link("nolt://localhost/#/x", false), V::Allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(c.r), c.verdict) << c.r.uri << " new_window=" << c.r.new_window;
    }
    // Like the target _blank row except that link_click stays unset, and that alone turns the
    // verdict from OpenExternally to Refuse.
    NavigationRequest opened_by_script;  // window.open: not a link click
    opened_by_script.uri = "https://example.com";
    opened_by_script.new_window = true;
    EXPECT_EQ(decide_navigation(opened_by_script), V::Refuse);
}

TEST(PageBridge, ScriptCarriesTheWindowsMetadataSafely) {
    std::string s = bridge_script("mini", "0.2.0", "__nolt_hook_1");
    EXPECT_NE(s.find("label: \"mini\""), std::string::npos);
    EXPECT_NE(s.find("version: \"0.2.0\""), std::string::npos);
    EXPECT_NE(s.find("os: 'linux'"), std::string::npos);
    EXPECT_NE(s.find("Object.freeze"), std::string::npos);
    EXPECT_EQ(s.find('@'), std::string::npos) << "a placeholder was left in";
    // A label can never break out of its string literal.
    std::string evil = bridge_script("x\"};alert(1);//\u2028", "1", "h");
    EXPECT_NE(evil.find(R"("x\"};alert(1);//\u2028")"), std::string::npos);
}

TEST(PageBridge, EventDeliveryEscapesPayload) {
    // The payload mixes what could break a script: a closing script tag, both kinds of quote, and
    // U+2028, which older JavaScript engines treat as a line end inside a string.
    nlohmann::json payload = {{"text", "</script>\u2028\"'"}, {"n", 1}};
    std::string s = event_delivery_script("__h", "nolt://say", payload, "mini");
    EXPECT_EQ(s.find('\n'), std::string::npos);
    EXPECT_EQ(s.find("\u2028"), std::string::npos);
    EXPECT_NE(s.find(R"("event":"nolt://say")"), std::string::npos);
    EXPECT_NE(s.find(R"("source":"mini")"), std::string::npos);
    // The JSON inside is the payload, unchanged.
    auto start = s.find("h({") + 2;
    auto end = s.rfind(");}");
    auto message = nlohmann::json::parse(s.substr(start, end - start));
    // Parsing undoes the escapes, so equality shows that escaping changed the spelling and not the
    // data.
    EXPECT_EQ(message["payload"], payload);
}

TEST(PageBridge, AppOriginAndEventNames) {
    EXPECT_TRUE(is_app_uri("nolt://localhost/"));
    EXPECT_TRUE(is_app_uri("nolt://localhost?x"));
    EXPECT_FALSE(is_app_uri("nolt://localhost.evil/"));
    EXPECT_FALSE(is_app_uri("nolt://localhost:80/"));
    EXPECT_FALSE(is_app_uri("http://localhost/"));
    for (const char* ok : {"nolt://add-draft", "nolt://add-draft-done", "a", "x_y:z/1"})
        EXPECT_TRUE(is_valid_event_name(ok)) << ok;
    for (const char* bad : {"", "has space", "quote'", "emoji😀", "semi;colon"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    // Made of an accepted character, so only its length of 257 can be the reason for refusal.
    EXPECT_FALSE(is_valid_event_name(std::string(257, 'a')));
}

TEST(EventHub, ReceiversFollowListenersAndTargets) {
    EventHub hub;
    hub.listen("main", "nolt://say");
    // Listening is counted per window and event: this second call does not list the window twice,
    // but it takes two unlisten calls to remove it.
    hub.listen("main", "nolt://say");
    hub.listen("mini", "nolt://say");
    hub.listen("mini", "nolt://add-draft-done");
    EXPECT_EQ(hub.receivers("nolt://say"), (std::vector<std::string>{"main", "mini"}));
    // A target narrows the receivers to that window, and only if it listens; a window that never
    // did gives an empty list.
    EXPECT_EQ(hub.receivers("nolt://say", std::string("mini")), (std::vector<std::string>{"mini"}));
    EXPECT_TRUE(hub.receivers("nolt://say", std::string("other")).empty());
    hub.unlisten("main", "nolt://say");
    EXPECT_EQ(hub.receivers("nolt://say"), (std::vector<std::string>{"main", "mini"}));  // one left
    hub.unlisten("main", "nolt://say");
    hub.unlisten("main", "nolt://say");  // extra unlisten is harmless
    EXPECT_EQ(hub.receivers("nolt://say"), (std::vector<std::string>{"mini"}));
    // Drops every event the window listened to in one call, so neither of the two names below
    // still finds it.
    hub.forget_window("mini");
    EXPECT_TRUE(hub.receivers("nolt://say").empty());
    EXPECT_TRUE(hub.receivers("nolt://add-draft-done").empty());
}

// Owns the bytes that the asset table only points at, and keeps the original size, which the
// compressed data is stored beside.
struct CompressedFile {
    std::string path;
    std::vector<uint8_t> data;
    size_t raw_size;
};

CompressedFile compress(std::string path, const std::string& raw) {
    // Room for the encoder's worst case, so it cannot fail for lack of space. The size goes in as
    // the capacity and comes back as the bytes written, and the resize then cuts off the unused
    // tail.
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
    size_t n = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const uint8_t*>(raw.data()), &n, out.data()));
    out.resize(n);
    return {std::move(path), std::move(out), raw.size()};
}

TEST(Assets, LookupDecompressesAndTypes) {
    std::string big(200000, 'x');
    // Every seventh byte becomes a letter that depends on its position (0 gives 'a', 7 gives 'h',
    // 14 gives 'o'), so that lost or misplaced output would not compare equal.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
    const CompressedFile files[] = {
        compress("/index.html", "<!doctype html><title>Nolt</title>"),
        compress("/assets/index-abc.js", big),
        compress("/assets/app.css", "body{}"),
        compress("/empty.txt", ""),
    };
    std::vector<EmbeddedAsset> table;
    // The entries hold raw pointers into files, which therefore has to stay alive and unchanged as
    // long as the table is used.
    for (const auto& f : files) table.push_back({f.path.c_str(), f.data.data(), f.data.size(), f.raw_size});

    struct Case {
        const char* request;
        const char* body;  // nullptr: not found
        const char* type;
    };
    // "/" stands for the index page, and a query or fragment is cut off before the lookup.
    // Otherwise the path must match exactly: case counts, ".." is not resolved, and the leading
    // slash is required. An empty file is found with an empty body, which is not the same as a
    // miss.
    const Case cases[] = {
        {"/", "<!doctype html><title>Nolt</title>", "text/html; charset=utf-8"},
        {"/index.html", "<!doctype html><title>Nolt</title>", "text/html; charset=utf-8"},
        {"/index.html?x=1#frag", "<!doctype html><title>Nolt</title>", "text/html; charset=utf-8"},
        {"/assets/app.css", "body{}", "text/css; charset=utf-8"},
        {"/empty.txt", "", "text/plain; charset=utf-8"},
        {"/missing.js", nullptr, nullptr},
        {"/INDEX.HTML", nullptr, nullptr},
        {"/assets/../index.html", nullptr, nullptr},
        {"index.html", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto a = load_asset(table, c.request);
        if (!c.body) {
            EXPECT_FALSE(a) << c.request;
            continue;
        }
        ASSERT_TRUE(a) << c.request;
        EXPECT_EQ(a->body, c.body) << c.request;
        EXPECT_EQ(a->mime_type, c.type) << c.request;
    }
    auto js = load_asset(table, "/assets/index-abc.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->body, big);
    EXPECT_EQ(js->mime_type, "text/javascript; charset=utf-8");

    // A damaged entry is "not found", never garbage.
    std::vector<uint8_t> broken = files[0].data;
    // Flips all bits of one byte in the middle of a copy, leaving the good table as it was.
    broken[broken.size() / 2] ^= 0xff;
    EmbeddedAsset damaged{"/index.html", broken.data(), broken.size(), files[0].raw_size};
    // The path is the entry's own, so a miss can only come from the failed decompression.
    EXPECT_FALSE(load_asset(std::span<const EmbeddedAsset>(&damaged, 1), "/index.html"));
}

// Only the last extension counts, and only in lower case: "/a.js.bak" and "/a.JS" both fall back
// to the generic binary type, as does a name without an extension.
TEST(Assets, MediaTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/a-1.js", "text/javascript; charset=utf-8"},
        {"/assets/a.css", "text/css; charset=utf-8"},
        {"/icon.svg", "image/svg+xml"},
        {"/a.png", "image/png"},
        {"/a.webp", "image/webp"},
        {"/f.woff2", "font/woff2"},
        {"/f.ttf", "font/ttf"},
        {"/data.json", "application/json"},
        {"/noext", "application/octet-stream"},
        {"/a.JS", "application/octet-stream"},
        {"/a.js.bak", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(Panic, LineFormat) {
    EXPECT_EQ(panic_line("host/shell/main.cpp:12", "Failed to setup app: no tray"),
              "[nolt panic] host/shell/main.cpp:12: Failed to setup app: no tray\n");
}

// Each statement runs in a child process, which must die with a matching text on its standard
// error; a hook that wrote the line but let the process live would fail.
TEST(PanicDeathTest, FatalUncaughtAndSignalsAllWriteTheLine) {
    // This style starts the test program afresh for each child instead of continuing in a bare
    // fork, which matters because these tests involve threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Anchored at both ends, so this line must be the entire output. The file name in it is this
    // one: fatal() reports where it was called from.
    EXPECT_DEATH(fatal("unable to create thread with 8MiB stack"),
                 "^\\[nolt panic\\] [^\n]*shell_rules_test.cpp:[0-9]+: unable to create thread with 8MiB stack\n$");
    EXPECT_DEATH(
        {
            install_panic_hook();
            // Escapes on a thread of its own: nothing can catch it.
            std::thread([] { throw std::runtime_error("disk on fire"); }).join();
        },
        "\\[nolt panic\\] std::terminate: disk on fire");
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::raise(SIGSEGV);
        },
        "\\[nolt panic\\] signal: SIGSEGV");
}

}  // namespace
}  // namespace nolt
