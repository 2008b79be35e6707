/*
 * Sends requests through dispatch_command the way a page does and checks the replies: the exact
 * refusal texts, the names that are handled, the order of attachment work and the thread that
 * answers. Harness joins a fake host and a pool of two workers into a command context, and its
 * call method waits on a future, so immediate replies and replies from a worker look alike. The
 * order and thread tests use dispatch_command directly, since waiting after each request would
 * hide what they look for. The hotkey and centring values are globals, so the tests that change
 * them set them back at the end.
 */
#include "dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>

#include "active_hotkey.hpp"
#include "mini_position.hpp"
#include "fake_host.hpp"
#include "local_ai_state_for_tests.hpp"
#include "temp_folder.hpp"

namespace {

using nolt::Bytes;
using nolt::InvokeReply;
using nolt::InvokeRequest;
using json = nlohmann::json;

// Members are built from top to bottom, so root exists before host, and host and tasks before ctx.
// They go in reverse order, which ends the pool before the host and the scratch folder its tasks
// work with.
struct Harness {
    nolt::testing::TempFolder root{"dispatch"};
    nolt::testing::FakeHost host{nolt::AppDirs{root / "data", root / "cache"}};
    nolt::TaskPool tasks{2};
    nolt::CommandContext ctx{host, nolt::testing::local_ai_state_for_tests(), tasks};

    // Sends one request and waits for its reply; nullopt when the dispatcher did not handle it.
    std::optional<InvokeReply> call(std::string name, std::variant<json, Bytes> body,
                                    std::map<std::string, std::string> headers = {}) {
        InvokeRequest req{"main", std::move(name), std::move(body), std::move(headers)};
        // Shared with the callback, because a worker may reply after dispatch_command has
        // returned.
        auto promise = std::make_shared<std::promise<InvokeReply>>();
        auto future = promise->get_future();
        bool handled = nolt::dispatch_command(req, [promise](InvokeReply r) { promise->set_value(std::move(r)); }, ctx);
        // Must come before the wait: an unhandled request gets no reply, so the future would never
        // become ready.
        if (!handled) return std::nullopt;
        return future.get();
    }
};

// An error of the request layer or of the checks before a body; anything else means the
// arguments were decoded and the body ran.
bool refused_before_body(const InvokeReply& r) {
    // An error raised by a body, such as a bad attachment id, begins with none of the prefixes
    // below and therefore does not count as a refusal.
    if (!r.is_error()) return false;
    const std::string text = r.value.get<std::string>();
    for (const char* prefix : {"command ", "invalid args ", "缺少 x-id 请求头", "附件要按原始字节传"}) {
        // rfind with position 0 tries the match only at the start of the text, so this asks
        // whether the text begins with the prefix.
        if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// One request and what decoding has to make of it. A body is either JSON or raw bytes, and a
// command that needs named arguments refuses raw bytes.
struct DecodeCase {
    const char* name;
    std::variant<json, Bytes> body;
    std::map<std::string, std::string> headers;
    const char* error;  // the exact refusal, or nullptr when decoding must pass
};

// Stands for any raw body; the rows depend on its being bytes, not on the values.
const Bytes kBytes{1, 2, 3};

// Arguments are checked in a fixed order and the first problem is the one reported. {"title": 1}
// complains about the missing atMs and not about the title, and {"text": 5, "count": -1} complains
// about text. A required key set to null is a wrong type, not a missing key, while optional
// arguments accept null. A JSON array has no keys at all, so it reads as a missing key.
TEST(DispatchCommand, DecodesArgumentsOrRefusesWithTheRequestLayerText) {
    // The number rows sit on the limits. For u64, 18446744073709551615 passes; one more no longer
    // fits an integer, so the parser yields a floating point number and the text names that type.
    // 1e3 is refused in the same way although it is whole. For u32, 4294967295 passes, and
    // 4294967296 is an integer out of range, which reads "invalid value" and not "invalid type".
    // The attachment_write rows show that the header is checked before the body, and that tab,
    // space and an empty value pass while line breaks, 0x7f and non-ASCII bytes do not.
    const DecodeCase cases[] = {
        // set_mini_pos: required text
        {"set_mini_pos", json{{"pos", "center"}}, {}, nullptr},
        {"set_mini_pos", json::object(), {}, "command set_mini_pos missing required key pos"},
        {"set_mini_pos", json::array(), {}, "command set_mini_pos missing required key pos"},
        {"set_mini_pos", json{{"pos", 1}}, {},
         "invalid args `pos` for command `set_mini_pos`: invalid type: integer `1`, expected a string"},
        {"set_mini_pos", json{{"pos", nullptr}}, {},
         "invalid args `pos` for command `set_mini_pos`: invalid type: null, expected a string"},
        {"set_mini_pos", kBytes, {},
         "command set_mini_pos expected a value for key pos but the IPC call used a bytes payload"},
        // commands without arguments take any body
        {"get_active_hotkey", kBytes, {}, nullptr},
        {"process_memory_mb", json::object(), {}, nullptr},
        {"local_ai_status", json::object(), {}, nullptr},
        {"local_ai_stop", kBytes, {}, nullptr},
        {"local_ai_start", json::object(), {}, nullptr},
        {"local_ai_install", json::object(), {}, nullptr},
        {"local_ai_use_model", json::object(), {}, "command local_ai_use_model missing required key path"},
        {"local_ai_use_model", json{{"path", 7}}, {},
         "invalid args `path` for command `local_ai_use_model`: invalid type: integer `7`, expected a string"},
        {"cancel_focus_toast", json::object(), {}, nullptr},
        {"attachment_list", json::object(), {}, nullptr},
        {"attachment_clear", json::object(), {}, nullptr},
        // schedule_focus_toast: u64 then two texts, in that order
        {"schedule_focus_toast", json{{"atMs", 18446744073709551615ull}, {"title", "t"}, {"body", "b"}}, {}, nullptr},
        {"schedule_focus_toast", json::parse(R"({"atMs": 0, "title": "", "body": ""})"), {}, nullptr},
        {"schedule_focus_toast", json::parse(R"({"atMs": 1.5, "title": "t", "body": "b"})"), {},
         "invalid args `atMs` for command `schedule_focus_toast`: invalid type: floating point `1.5`, expected u64"},
        {"schedule_focus_toast", json::parse(R"({"atMs": -1, "title": "t", "body": "b"})"), {},
         "invalid args `atMs` for command `schedule_focus_toast`: invalid value: integer `-1`, expected u64"},
        {"schedule_focus_toast", json::parse(R"({"atMs": 1e3, "title": "t", "body": "b"})"), {},
         "invalid args `atMs` for command `schedule_focus_toast`: invalid type: floating point `1000.0`, expected u64"},
        {"schedule_focus_toast", json::parse(R"({"atMs": 18446744073709551616, "title": "t", "body": "b"})"), {},
         "invalid args `atMs` for command `schedule_focus_toast`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {"schedule_focus_toast", json::parse(R"({"atMs": "5", "title": "t", "body": "b"})"), {},
         "invalid args `atMs` for command `schedule_focus_toast`: invalid type: string \"5\", expected u64"},
        {"schedule_focus_toast", json::parse(R"({"title": 1})"), {},
         "command schedule_focus_toast missing required key atMs"},
        {"schedule_focus_toast", json::parse(R"({"atMs": 5, "body": "b"})"), {},
         "command schedule_focus_toast missing required key title"},
        {"schedule_focus_toast", kBytes, {},
         "command schedule_focus_toast expected a value for key atMs but the IPC call used a bytes payload"},
        // set_tray_today: list of texts
        {"set_tray_today", json::parse(R"({"items": []})"), {}, nullptr},
        {"set_tray_today", json::parse(R"({"items": ["09:00 晨会", "12:00 午饭"]})"), {}, nullptr},
        {"set_tray_today", json::parse(R"({"items": ["a", 1]})"), {},
         "invalid args `items` for command `set_tray_today`: invalid type: integer `1`, expected a string"},
        {"set_tray_today", json::parse(R"({"items": "a"})"), {},
         "invalid args `items` for command `set_tray_today`: invalid type: string \"a\", expected a sequence"},
        {"set_tray_today", json::parse(R"({"items": null})"), {},
         "invalid args `items` for command `set_tray_today`: invalid type: null, expected a sequence"},
        {"set_tray_today", json::object(), {}, "command set_tray_today missing required key items"},
        // set_tray_care: optional text, optional u32
        {"set_tray_care", json::object(), {}, nullptr},
        {"set_tray_care", json::parse(R"({"text": null, "count": null})"), {}, nullptr},
        {"set_tray_care", json::parse(R"({"text": "喝水", "count": 4294967295})"), {}, nullptr},
        {"set_tray_care", json::parse(R"({"count": 4294967296})"), {},
         "invalid args `count` for command `set_tray_care`: invalid value: integer `4294967296`, expected u32"},
        {"set_tray_care", json::parse(R"({"count": -1})"), {},
         "invalid args `count` for command `set_tray_care`: invalid value: integer `-1`, expected u32"},
        {"set_tray_care", json::parse(R"({"count": 2.5})"), {},
         "invalid args `count` for command `set_tray_care`: invalid type: floating point `2.5`, expected u32"},
        {"set_tray_care", json::parse(R"({"count": true})"), {},
         "invalid args `count` for command `set_tray_care`: invalid type: boolean `true`, expected u32"},
        {"set_tray_care", json::parse(R"({"text": 5, "count": -1})"), {},
         "invalid args `text` for command `set_tray_care`: invalid type: integer `5`, expected a string"},
        {"set_tray_care", json::parse(R"({"text": {}})"), {},
         "invalid args `text` for command `set_tray_care`: invalid type: map, expected a string"},
        {"set_tray_care", kBytes, {},
         "command set_tray_care expected a value for key text but the IPC call used a bytes payload"},
        // notify_reminder_native: four texts and a boolean
        {"notify_reminder_native",
         json::parse(R"({"id": "r1", "kind": "event", "title": "t", "body": "b", "intrusive": false})"), {}, nullptr},
        {"notify_reminder_native", json::parse(R"({"id": "r1", "kind": "event", "title": "t", "intrusive": false})"),
         {}, "command notify_reminder_native missing required key body"},
        {"notify_reminder_native", json::parse(R"({"id": "r1", "kind": "event", "title": "t", "body": "b"})"), {},
         "command notify_reminder_native missing required key intrusive"},
        {"notify_reminder_native",
         json::parse(R"({"id": "r1", "kind": "event", "title": "t", "body": "b", "intrusive": "yes"})"), {},
         "invalid args `intrusive` for command `notify_reminder_native`: invalid type: string \"yes\", expected a boolean"},
        {"notify_reminder_native", json::parse(R"({"id": 7, "kind": 8})"), {},
         "invalid args `id` for command `notify_reminder_native`: invalid type: integer `7`, expected a string"},
        // attachment_write: header first, then a raw body
        {"attachment_write", json::object(), {}, "缺少 x-id 请求头"},
        {"attachment_write", json::object(), {{"x-id", "a1"}}, "附件要按原始字节传,不许走 JSON"},
        {"attachment_write", kBytes, {}, "缺少 x-id 请求头"},
        {"attachment_write", kBytes, {{"x-id", "caf\xc3\xa9"}}, "缺少 x-id 请求头"},
        {"attachment_write", kBytes, {{"x-id", "a\nb"}}, "缺少 x-id 请求头"},
        {"attachment_write", json::object(), {{"x-id", "a\x7f"}}, "缺少 x-id 请求头"},
        {"attachment_write", kBytes, {{"x-id", "a1"}}, nullptr},
        {"attachment_write", kBytes, {{"x-id", "a\tb ~"}}, nullptr},
        {"attachment_write", kBytes, {{"x-id", ""}}, nullptr},
        // id / name texts of the other attachment commands
        {"attachment_read", json{{"id", "a1"}}, {}, nullptr},
        {"attachment_read", kBytes, {},
         "command attachment_read expected a value for key id but the IPC call used a bytes payload"},
        {"attachment_delete", json::object(), {}, "command attachment_delete missing required key id"},
        {"attachment_open", json{{"id", "a1"}}, {}, "command attachment_open missing required key name"},
        {"attachment_open", json{{"name", "x.txt"}}, {}, "command attachment_open missing required key id"},
        {"attachment_open", json{{"id", "a1"}, {"name", false}}, {},
         "invalid args `name` for command `attachment_open`: invalid type: boolean `false`, expected a string"},
    };
    // One harness serves all rows, so files written by an earlier row are still there for later
    // ones.
    Harness h;
    for (const auto& c : cases) {
        // Adds the command and its body to a failure message, since all rows fail on the same
        // source lines.
        SCOPED_TRACE(std::string(c.name) + " " +
                     (std::holds_alternative<json>(c.body) ? std::get<json>(c.body).dump() : "<bytes>"));
        auto reply = h.call(c.name, c.body, c.headers);
        ASSERT_TRUE(reply.has_value());
        // Without an expected error the row only claims that decoding passed; the body may still
        // fail. The empty x-id is such a case: it gets through the header check and is then
        // refused by the id rule.
        if (c.error) {
            ASSERT_TRUE(reply->is_error());
            EXPECT_EQ(reply->value, json(c.error));
        } else {
            EXPECT_FALSE(refused_before_body(*reply)) << reply->value.dump();
        }
    }
}

TEST(DispatchCommand, MatchesNamesExactlyAndLeavesOthersUnanswered) {
    Harness h;
    using namespace std::string_literals;
    // The names are near misses: the beginning of a real command, another case, a trailing space,
    // an extra letter. The s suffix keeps the final NUL, so the last name has 17 characters and
    // differs from the 16 of attachment_write; a plain C string would end at the NUL and match.
    for (const std::string& name : {"notify_reminder"s, "Get_active_hotkey"s, "get_active_hotkey "s,
                                    "get_active_hotkeyx"s, "get_active"s, ""s, "plugin:sql|load"s,
                                    "attachment_write\0"s}) {
        bool answered = false;
        InvokeRequest req{"main", name, json::object(), {}};
        EXPECT_FALSE(nolt::dispatch_command(req, [&](InvokeReply) { answered = true; }, h.ctx)) << name;
        // Returning false leaves the reply to the caller, so the callback must not have run
        // either.
        EXPECT_FALSE(answered) << name;
    }
    // The reverse check: every listed name is handled. Empty arguments are enough, because a
    // refusal is a reply too.
    for (const char* name : nolt::COMMAND_NAMES) {
        EXPECT_TRUE(h.call(name, json::object(), {{"x-id", "a1"}}).has_value()) << name;
    }
}

TEST(DispatchCommand, AttachmentBytesTravelRawBothWays) {
    Harness h;
    // Zero, 255 and a line break would suffer in any treatment as text, and the middle three bytes
    // spell "[1]", which must not be parsed as JSON.
    const Bytes content{0, 255, '[', '1', ']', 10};
    auto written = h.call("attachment_write", content, {{"x-id", "a_1"}});
    ASSERT_FALSE(written->is_error()) << written->value.dump();
    EXPECT_TRUE(written->value.is_null());
    auto read = h.call("attachment_read", json{{"id", "a_1"}});
    ASSERT_EQ(read->kind, InvokeReply::Kind::Bytes);
    EXPECT_EQ(read->bytes, content);
    // An empty x-id passes the header check and meets the id rule.
    auto empty = h.call("attachment_write", content, {{"x-id", ""}});
    ASSERT_TRUE(empty->is_error());
    EXPECT_EQ(empty->value, json("附件 id 不合法: "));
}

// The calls use the same id, so each result depends on those before it. With two workers taking
// tasks freely, the three-byte write or the delete could overtake the 3 MiB write and the reads
// would return the wrong content.
TEST(DispatchCommand, AttachmentFilesAreWorkedOffTheCallersThreadInCallOrder) {
    Harness h;
    const Bytes big(3 * 1024 * 1024, 7), small{1, 2, 3};
    struct Call {
        const char* name;
        std::variant<json, Bytes> body;
        std::map<std::string, std::string> headers;
    } calls[] = {
        {"attachment_write", big, {{"x-id", "a1"}}},
        {"attachment_read", json{{"id", "a1"}}, {}},
        {"attachment_write", small, {{"x-id", "a1"}}},
        {"attachment_read", json{{"id", "a1"}}, {}},
        {"attachment_list", json::object(), {}},
        {"attachment_delete", json{{"id", "a1"}}, {}},
        {"attachment_read", json{{"id", "a1"}}, {}},
    };
    // Sent one after another without waiting, as the page does.
    std::vector<std::future<std::pair<InvokeReply, std::thread::id>>> replies;
    for (const auto& c : calls) {
        // Carries the id of the answering thread along with the reply, because it can only be
        // taken inside the callback.
        auto promise = std::make_shared<std::promise<std::pair<InvokeReply, std::thread::id>>>();
        replies.push_back(promise->get_future());
        InvokeRequest req{"main", c.name, c.body, c.headers};
        ASSERT_TRUE(nolt::dispatch_command(
            req, [promise](InvokeReply r) { promise->set_value({std::move(r), std::this_thread::get_id()}); }, h.ctx));
    }
    std::vector<InvokeReply> got;
    for (auto& f : replies) {
        auto [reply, thread] = f.get();
        EXPECT_NE(thread, std::this_thread::get_id()) << "answered on the caller's (main) thread";
        got.push_back(std::move(reply));
    }
    // The first read must see the large content and the second the small one, which proves that
    // each ran between the right two writes.
    EXPECT_EQ(got[1].bytes, big);
    EXPECT_EQ(got[3].bytes, small);
    EXPECT_EQ(got[4].value, json::array({"a1"}));
    EXPECT_TRUE(got[5].value.is_null());
    // The last read comes after the delete, so its failure is the expected result.
    ASSERT_TRUE(got[6].is_error());
    EXPECT_EQ(got[6].value.get<std::string>().rfind("读附件失败: ", 0), 0u);
}

// The restart after an update waits this way for attachment files still being written.
TEST(TaskPool, WaitingForALaneLastsUntilItsTasksAndThosePostedMeanwhileHaveRun) {
    // The first task is held at a gate, so the lane is certainly busy when the waiter starts. The
    // timeout shows that the wait does not return early, and the final count of 2 shows that it
    // also covers the task posted in the meantime.
    nolt::TaskPool tasks{2};
    std::promise<void> release_first;
    auto first_may_end = release_first.get_future().share();
    // Atomic, because workers count it up while the waiting thread reads it.
    std::atomic<int> ran{0};
    tasks.post_in_lane("attachments", [&] {
        first_may_end.wait();
        ++ran;
    });
    tasks.post_in_lane("other", [] {});
    auto waited = std::async(std::launch::async, [&] {
        // The count is read right after the wait returns, so it tells how many tasks had finished
        // at that moment.
        tasks.wait_idle("attachments");
        return ran.load();
    });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "returned with a task running";
    // Posted before the gate opens, so the lane never falls empty between the two tasks. In the
    // opposite order the wait could rightly end after the first task with a count of 1.
    tasks.post_in_lane("attachments", [&] { ++ran; });
    release_first.set_value();
    EXPECT_EQ(waited.get(), 2);
    tasks.wait_idle("never-used");  // a lane with nothing in it returns at once
}

TEST(DispatchCommand, GetActiveHotkeyReportsWhatTheSetupHookRegistered) {
    Harness h;
    // The stored number selects the text: 0 and 1 name a key combination and 2 gives an empty
    // text. Writing the global directly takes the place of the setup hook.
    const std::pair<std::uint8_t, const char*> cases[] = {{0, "Alt+Space"}, {1, "Ctrl+Alt+Space"}, {2, ""}};
    for (auto [value, text] : cases) {
        nolt::ACTIVE_HOTKEY = value;
        auto reply = h.call("get_active_hotkey", json::object());
        ASSERT_FALSE(reply->is_error());
        EXPECT_EQ(reply->value, json(text));
    }
    // The value is a global that outlives this test, so it goes back to 0 for the tests that
    // follow.
    nolt::ACTIVE_HOTKEY = 0;
}

// Which texts centre the bar is the placement's own rule (MiniPosition.OnlyCenterSelectsTheCentredPlacement);
// here the command hands the text over, answers null and refuses a position that is no text.
TEST(DispatchCommand, SetMiniPosHandsThePositionToThePlacement) {
    Harness h;
    // Goes from centred to not centred and back, so a command that only ever set the flag, or only
    // cleared it, would fail.
    const std::pair<const char*, bool> cases[] = {{"center", true}, {"top", false}, {"center", true}};
    for (auto [pos, centred] : cases) {
        auto reply = h.call("set_mini_pos", json{{"pos", pos}});
        ASSERT_FALSE(reply->is_error());
        EXPECT_TRUE(reply->value.is_null());
        EXPECT_EQ(nolt::MINI_CENTERED, centred) << pos;
    }
    // A refused request leaves the flag as it was.
    nolt::MINI_CENTERED = true;
    h.call("set_mini_pos", json{{"pos", 3}});
    EXPECT_TRUE(nolt::MINI_CENTERED);
    nolt::MINI_CENTERED = false;
}

// The amount differs from run to run, so only its type and sign can be checked.
TEST(DispatchCommand, ProcessMemoryIsAPositiveNumberOfMegabytes) {
    Harness h;
    auto reply = h.call("process_memory_mb", json::object());
    ASSERT_FALSE(reply->is_error());
    ASSERT_TRUE(reply->value.is_number());
    EXPECT_GT(reply->value.get<double>(), 0);
}

TEST(DispatchCommand, LocalEngineStartAndInstallAnswerFromAWorkerThread) {
    Harness h;
    // local_ai_use_model gets no path here and is refused, and even that refusal has to come from
    // a worker.
    for (const char* name : {"local_ai_start", "local_ai_install", "local_ai_use_model"}) {
        auto promise = std::make_shared<std::promise<std::thread::id>>();
        auto future = promise->get_future();
        InvokeRequest req{"main", name, json::object(), {}};
        ASSERT_TRUE(nolt::dispatch_command(req, [promise](InvokeReply) { promise->set_value(std::this_thread::get_id()); },
                                           h.ctx));
        // The reply itself is ignored; what counts is that the caller's thread did not do the
        // work.
        EXPECT_NE(future.get(), std::this_thread::get_id()) << name;
    }
    // These two have to answer before dispatch_command returns, which is why the callback may
    // write to a local variable by reference. If it had not run by then, replied would still be
    // the empty id, which equals no running thread, and the check would fail.
    for (const char* name : {"local_ai_status", "get_active_hotkey"}) {
        std::thread::id replied;
        InvokeRequest req{"main", name, json::object(), {}};
        nolt::dispatch_command(req, [&](InvokeReply) { replied = std::this_thread::get_id(); }, h.ctx);
        EXPECT_EQ(replied, std::this_thread::get_id()) << name;
    }
}

}  // namespace
