/*
 * Routes a page's command by name to the function that decodes its arguments and does the work,
 * either at once or on a pool of worker threads. dispatch_command finds the row in COMMANDS and
 * moves request and reply callback into one job; the body's returned InvokeReply goes to that
 * callback on whichever thread ran the job. Jobs posted to the same lane run one at a time in
 * posting order, though different workers may serve the lane over time. Queued jobs hold the
 * context by reference, so it must outlive them.
 */
#include "dispatcher.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "active_hotkey.hpp"
#include "attachments.hpp"
#include "focus_toast.hpp"
#include "local_ai.hpp"
#include "notify.hpp"
#include "tray_menu.hpp"
#include "decode.hpp"
#include "mini_position.hpp"
#include "process_memory.hpp"

namespace nolt {

TaskPool::TaskPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { stop(); }

// Closing the queue is what lets the workers leave their loop; joining first would wait forever.
// The joinable test makes a second call harmless, which the destructor relies on after an explicit
// stop. It must not be called from a task, because a thread cannot join itself.
void TaskPool::stop() {
    queue_.close();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void TaskPool::post(std::function<void()> task) { queue_.push(std::move(task)); }

// Keeps at most one drain job per lane in the pool, which is what gives the lane its order. The
// length test and the append share one lock with drain's removal, so a task cannot slip in between
// a drainer's last look and its exit and be left waiting.
void TaskPool::post_in_lane(const std::string& lane, std::function<void()> task) {
    std::lock_guard lock(mu_);
    // Once the pool is stopping, the task is dropped without being run, and its lane is not
    // created, so wait_idle does not wait for it.
    if (queue_.closed()) return;
    auto& tasks = lanes_[lane];
    tasks.push_back(std::move(task));
    // A running task keeps its place at the front, so a length of 1 means no drainer exists yet.
    // The first post gives 1 and queues a drain; a second during that run gives 2 and only waits
    // its turn.
    if (tasks.size() > 1) return;  // a worker is draining the lane and will come to it
    queue_.push([this, lane] { drain(lane); });
}

// Holds one worker until the lane is empty, so a long lane takes one thread from the pool but
// never more.
void TaskPool::drain(const std::string& lane) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mu_);
            // Only the callable is moved out; the emptied entry stays at the front as the mark
            // that the lane is busy until the task has finished.
            task = std::move(lanes_[lane].front());
        }
        // Runs without the lock, so other threads can post meanwhile and the task itself may post
        // to its own lane.
        task();
        std::lock_guard lock(mu_);
        auto& tasks = lanes_[lane];
        tasks.pop_front();
        if (tasks.empty()) {
            // An idle lane has no map entry. Erasing it lets the next post start a new drain and
            // makes the condition in wait_idle true.
            lanes_.erase(lane);
            lane_done_.notify_all();
            return;
        }
    }
}

// Returns at once for a lane that is idle or was never used. A task must not wait on its own lane,
// since its entry is removed only after it returns. The lane may fill again as soon as this
// returns, unless the caller prevents new posts.
void TaskPool::wait_idle(const std::string& lane) {
    std::unique_lock lock(mu_);
    lane_done_.wait(lock, [&] { return !lanes_.contains(lane); });
}

void TaskPool::work() {
    while (auto task = queue_.pop()) (*task)();
}

namespace {

// Decodes in order; the first failed reader becomes the reply.
#define NOLT_DECODE(var, expr)                                  \
    auto var = (expr);                                          \
    if (!var.ok()) return InvokeReply::error(var.error())

InvokeReply run_set_mini_pos(const InvokeRequest& req, CommandContext&) {
    NOLT_DECODE(pos, ArgReader(req).text("pos"));
    set_mini_pos(pos.value());
    return InvokeReply::ok();
}

InvokeReply run_get_active_hotkey(const InvokeRequest&, CommandContext&) {
    return InvokeReply::ok(get_active_hotkey());
}

InvokeReply run_process_memory_mb(const InvokeRequest&, CommandContext&) {
    return InvokeReply::ok(process_memory_mb());
}

#ifndef NOLT_MODEL_URL
#define NOLT_MODEL_URL ""
#endif
#ifndef NOLT_MODEL_SIZE
#define NOLT_MODEL_SIZE ""
#endif
#ifndef NOLT_MODEL_SHA256
#define NOLT_MODEL_SHA256 ""
#endif

// The engine as this build has it: the model download address, with the model's size and
// SHA-256, is a build-time setting.
LocalAiOptions local_ai_options() {
    LocalAiOptions options;
    options.model_url = NOLT_MODEL_URL;
    // The setting is text and must be plain decimal digits: strtoull stops at the first other
    // character, so "1_000" would give 1.
    options.model_size = std::strtoull(NOLT_MODEL_SIZE, nullptr, 10);
    options.model_sha256 = NOLT_MODEL_SHA256;
    return options;
}

// Each written percentage of the model goes to every page.
LocalAiProgress local_ai_progress(HostPort& host) {
    // The callback keeps a reference to the host and is called from the model lane's worker, so
    // the host must outlive the job and emit_to_pages is reached off the main thread.
    return [&host](const std::string& stage, int percent) {
        host.emit_to_pages("nolt://local-ai-progress", {{"stage", stage}, {"percent", percent}});
    };
}

InvokeReply run_local_ai_status(const InvokeRequest&, CommandContext& ctx) {
    return local_ai_status(ctx.host.dirs(), ctx.local_ai, local_ai_options());
}
InvokeReply run_local_ai_stop(const InvokeRequest&, CommandContext& ctx) { return local_ai_stop(ctx.local_ai); }
InvokeReply run_local_ai_start(const InvokeRequest&, CommandContext& ctx) {
    return local_ai_start(ctx.host.dirs(), ctx.local_ai);
}
InvokeReply run_local_ai_install(const InvokeRequest&, CommandContext& ctx) {
    return local_ai_install(ctx.host.dirs(), ctx.local_ai, local_ai_options(), local_ai_progress(ctx.host));
}
InvokeReply run_local_ai_use_model(const InvokeRequest& req, CommandContext& ctx) {
    NOLT_DECODE(path, ArgReader(req).text("path"));
    return local_ai_use_model(ctx.host.dirs(), ctx.local_ai, path.value(), local_ai_progress(ctx.host));
}

InvokeReply run_schedule_focus_toast(const InvokeRequest& req, CommandContext& ctx) {
    ArgReader args(req);
    // Decoding order decides which error the page sees: with both atMs and title missing, the
    // reply names atMs. Nothing is scheduled until all three have decoded.
    NOLT_DECODE(at_ms, args.u64("atMs"));
    NOLT_DECODE(title, args.text("title"));
    NOLT_DECODE(body, args.text("body"));
    schedule_focus_toast(ctx.host, at_ms.value(), title.value(), body.value());
    return InvokeReply::ok();
}

InvokeReply run_cancel_focus_toast(const InvokeRequest&, CommandContext& ctx) {
    cancel_focus_toast(ctx.host);
    return InvokeReply::ok();
}

InvokeReply run_set_tray_today(const InvokeRequest& req, CommandContext&) {
    NOLT_DECODE(items, ArgReader(req).text_list("items"));
    return set_tray_today(items.value());
}

InvokeReply run_set_tray_care(const InvokeRequest& req, CommandContext&) {
    ArgReader args(req);
    NOLT_DECODE(text, args.optional_text("text"));
    NOLT_DECODE(count, args.optional_u32("count"));
    return set_tray_care(text.value(), count.value());
}

InvokeReply run_notify_reminder_native(const InvokeRequest& req, CommandContext& ctx) {
    ArgReader args(req);
    NOLT_DECODE(id, args.text("id"));
    NOLT_DECODE(kind, args.text("kind"));
    NOLT_DECODE(title, args.text("title"));
    NOLT_DECODE(body, args.text("body"));
    NOLT_DECODE(intrusive, args.boolean("intrusive"));
    // The reminder's id, kind and intrusive flag change nothing on this desktop.
    notify_reminder_native(ctx.host, title.value(), body.value());
    return InvokeReply::ok();
}

// Visible ASCII and tab only: a header value the page could not have meant as an id is refused
// before it can reach a file name.
bool is_header_text(const std::string& v) {
    for (unsigned char c : v) {
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

InvokeReply run_attachment_write(const InvokeRequest& req, CommandContext& ctx) {
    // The id travels in a header because the body is the file itself; ArgReader refuses every key
    // lookup on a byte body. The id is checked before the body, so a call wrong in both ways gets
    // the header error.
    const std::string* id = req.header("x-id");
    if (!id || !is_header_text(*id)) return InvokeReply::error("缺少 x-id 请求头");
    if (!req.has_bytes()) return InvokeReply::error("附件要按原始字节传,不许走 JSON");
    return attachment_write(attachment_folders(ctx.host.dirs()), *id, *req.bytes());
}

InvokeReply run_attachment_read(const InvokeRequest& req, CommandContext& ctx) {
    NOLT_DECODE(id, ArgReader(req).text("id"));
    return attachment_read(attachment_folders(ctx.host.dirs()), id.value());
}

InvokeReply run_attachment_delete(const InvokeRequest& req, CommandContext& ctx) {
    NOLT_DECODE(id, ArgReader(req).text("id"));
    return attachment_delete(attachment_folders(ctx.host.dirs()), id.value());
}

InvokeReply run_attachment_list(const InvokeRequest&, CommandContext& ctx) {
    return attachment_list(attachment_folders(ctx.host.dirs()));
}

InvokeReply run_attachment_clear(const InvokeRequest&, CommandContext& ctx) {
    return attachment_clear(attachment_folders(ctx.host.dirs()));
}

InvokeReply run_attachment_open(const InvokeRequest& req, CommandContext& ctx) {
    ArgReader args(req);
    NOLT_DECODE(id, args.text("id"));
    NOLT_DECODE(name, args.text("name"));
    return attachment_open(attachment_folders(ctx.host.dirs()), ctx.host, id.value(), name.value());
}

#undef NOLT_DECODE

using Body = InvokeReply (*)(const InvokeRequest&, CommandContext&);

// Where a command's body runs.
enum class RunsOn {
    // The reply callback has run by the time dispatch_command returns, so a slow body here holds
    // up the calling thread.
    Main,         // at once, before the reply
    Task,         // the task pool, alongside anything else
    Attachments,  // the task pool's attachment lane: file work of up to 10 MB with fsync must not
                  // freeze the windows, and the calls still take effect one at a time, in order
    Model,        // the task pool's model lane: a model of gigabytes is written by one call at a time
};

struct Command {
    std::string_view name;
    Body body;
    RunsOn runs_on;
};

// Start is outside the model lane, so it can run during an install, and status and stop can run on
// the calling thread at the same time; all of them share ctx.local_ai. The attachment commands
// share one lane, so a read posted after a write of the same id runs after that write has
// finished.
constexpr Command COMMANDS[] = {
    {"set_mini_pos", run_set_mini_pos, RunsOn::Main},
    {"get_active_hotkey", run_get_active_hotkey, RunsOn::Main},
    {"process_memory_mb", run_process_memory_mb, RunsOn::Main},
    {"local_ai_status", run_local_ai_status, RunsOn::Main},
    {"local_ai_stop", run_local_ai_stop, RunsOn::Main},
    {"local_ai_start", run_local_ai_start, RunsOn::Task},
    {"local_ai_install", run_local_ai_install, RunsOn::Model},
    {"local_ai_use_model", run_local_ai_use_model, RunsOn::Model},
    {"schedule_focus_toast", run_schedule_focus_toast, RunsOn::Main},
    {"cancel_focus_toast", run_cancel_focus_toast, RunsOn::Main},
    {"set_tray_today", run_set_tray_today, RunsOn::Main},
    {"set_tray_care", run_set_tray_care, RunsOn::Main},
    {"notify_reminder_native", run_notify_reminder_native, RunsOn::Main},
    {"attachment_write", run_attachment_write, RunsOn::Attachments},
    {"attachment_read", run_attachment_read, RunsOn::Attachments},
    {"attachment_delete", run_attachment_delete, RunsOn::Attachments},
    {"attachment_list", run_attachment_list, RunsOn::Attachments},
    {"attachment_clear", run_attachment_clear, RunsOn::Attachments},
    {"attachment_open", run_attachment_open, RunsOn::Attachments},
};

}  // namespace

constexpr std::array<const char*, 19> COMMAND_NAMES = [] {
    // A new row in COMMANDS stops the build here until this number and both array sizes are raised
    // with it.
    static_assert(std::size(COMMANDS) == 19);
    std::array<const char*, 19> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = COMMANDS[i].name.data();  // literals: terminated
    return names;
}();

// False means no command has that name: the reply callback was not called and the request was not
// moved from, so answering is left to the caller. True means the job was run or handed to the
// pool, not that it succeeded; failures travel in the reply.
bool dispatch_command(InvokeRequest&& req, ReplyFn reply, CommandContext& ctx) {
    for (const auto& cmd : COMMANDS) {
        if (cmd.name != req.name) continue;  // exact, byte for byte
        // The request moves into the job: a 10 MB attachment body is not copied on the way.
        auto run = [req = std::move(req), reply = std::move(reply), &ctx, body = cmd.body]() mutable { reply(body(req, ctx)); };
        switch (cmd.runs_on) {
            case RunsOn::Main: run(); break;
            case RunsOn::Task: ctx.tasks.post(std::move(run)); break;
            case RunsOn::Attachments: ctx.tasks.post_in_lane("attachments", std::move(run)); break;
            case RunsOn::Model: ctx.tasks.post_in_lane("local-ai-model", std::move(run)); break;
        }
        return true;
    }
    return false;
}

}  // namespace nolt
