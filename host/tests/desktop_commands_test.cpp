// The tray, notification, focus and local-engine commands as the pages reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "fake_host.hpp"
#include "badge.hpp"
#include "dispatcher.hpp"
#include "focus_toast.hpp"
#include "local_ai.hpp"
#include "tray_menu.hpp"
#include "temp_folder.hpp"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The order of the members matters: ctx is built from the three before it, and they are destroyed
// in reverse, so the task pool goes before the engine state and the host that its tasks may use.
struct Rig {
    nolt::testing::TempFolder root{"desktop-commands"};
    nolt::testing::FakeHost port{nolt::AppDirs{root / "data", root / "cache"}};
    nolt::LocalAiState local_ai;
    nolt::TaskPool tasks{2};
    nolt::CommandContext ctx{port, local_ai, tasks};

    // Blocks until the reply is there, whether it comes at once or from a worker. The callback
    // shares ownership of the promise, so the promise lives as long as a reply may still arrive.
    nolt::InvokeReply call(const std::string& name, json args) {
        nolt::InvokeRequest req{"main", name, std::move(args), {}};
        auto done = std::make_shared<std::promise<nolt::InvokeReply>>();
        auto reply = done->get_future();
        EXPECT_TRUE(nolt::dispatch_command(req, [done](nolt::InvokeReply r) { done->set_value(std::move(r)); }, ctx));
        return reply.get();
    }
};

TEST(BodyCommands, NotifyReminderShowsTitleAndBodyOnly) {
    Rig rig;
    auto r = rig.call("notify_reminder_native",
                      {{"id", "ev:i1:2026-12-17"}, {"kind", "event"}, {"title", "10:00 周会"}, {"body", "还有 5 分钟\n3 楼"},
                       {"intrusive", true}});
    EXPECT_EQ(r.kind, nolt::InvokeReply::Kind::Json);
    // Success without a result is a JSON null.
    EXPECT_EQ(r.value, nullptr);
    auto shown = rig.port.notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "10:00 周会");
    EXPECT_EQ(shown[0].body, "还有 5 分钟\n3 楼");
}

TEST(BodyCommands, TrayCommandsReachTheRegisteredTray) {
    Rig rig;
    nolt::testing::RecordingTray tray;
    // The tray is a local variable registered by its address, so it must be unregistered before
    // the test ends. The checks in between are EXPECTs, which let the test run on to that line
    // even when they fail.
    nolt::register_tray(&tray);
    EXPECT_EQ(rig.call("set_tray_today", {{"items", {"09:00 晨会"}}}).value, nullptr);
    EXPECT_EQ(tray.menu, nolt::build_tray_menu({"09:00 晨会"}));
    EXPECT_EQ(rig.call("set_tray_care", {{"text", "喝水"}, {"count", 12}}).value, nullptr);
    EXPECT_EQ(tray.tooltip, "Nolt — 喝水");
    EXPECT_EQ(tray.icon.pixels, nolt::tray_icon_for_care(12).pixels);
    // Both arguments are optional; leaving them out brings back the default tooltip and icon after
    // the care text set above.
    EXPECT_EQ(rig.call("set_tray_care", json::object()).value, nullptr);
    EXPECT_EQ(tray.tooltip, "Nolt — 在的");
    EXPECT_EQ(tray.icon.pixels, nolt::default_icon().pixels);
    nolt::register_tray(nullptr);
}

TEST(BodyCommands, LocalEngineCommandsAnswerThroughTheDispatcher) {
    Rig rig;
    // With no model file and no download address, both commands answer with a text that says what
    // is lacking.
    EXPECT_EQ(rig.call("local_ai_start", json::object()).value, "离线组件尚未下载");
    EXPECT_EQ(rig.call("local_ai_install", json::object()).value, "这个版本没有设置模型下载地址,请选一个本机的 .gguf 模型文件");
    auto status = rig.call("local_ai_status", json::object());
    EXPECT_EQ(status.value["running"], false);
    EXPECT_EQ(status.value["base_url"], "http://127.0.0.1:18081");
    EXPECT_EQ(status.value["download"], false);  // the default build has no model address
    EXPECT_EQ(status.value["model_ready"], false);
    EXPECT_EQ(rig.call("local_ai_stop", json::object()).value, nullptr);

    // A picked model file: its progress goes to the pages and the engine has its model.
    std::ofstream(rig.root / "picked.gguf") << "GGUF a small model";
    auto used = rig.call("local_ai_use_model", {{"path", (rig.root / "picked.gguf").string()}});
    ASSERT_FALSE(used.is_error()) << used.value.dump();
    EXPECT_EQ(rig.call("local_ai_status", json::object()).value["model_ready"], true);
    auto asked = rig.port.calls();
    // Looks for at least one progress event and leaves open how many there are.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "emit nolt://local-ai-progress"), asked.end());
}

TEST(BodyCommands, ASecondFocusScheduleSupersedesTheFirst) {
    Rig rig;
    // The times are absolute wall-clock milliseconds. Were the first toast still armed, it would
    // fire at +100 ms, before the second at +250 ms, and "A" would be the first entry.
    const auto now = nolt::wall_clock_ms();
    rig.call("schedule_focus_toast", {{"atMs", now + 100}, {"title", "A"}, {"body", "a"}});
    rig.call("schedule_focus_toast", {{"atMs", now + 250}, {"title", "这一段跑完了"}, {"body", "要不要歇一会儿"}});
    ASSERT_TRUE(rig.port.wait_for(20s, [&] { return !rig.port.notifications().empty(); }));
    // Leaves time for a surplus notification to arrive, so that the count of one means something.
    std::this_thread::sleep_for(100ms);
    auto shown = rig.port.notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "这一段跑完了");
    EXPECT_EQ(shown[0].body, "要不要歇一会儿");
}

}  // namespace
