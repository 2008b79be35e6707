/*
 * Runs the start-up sequence against a shell that writes down each step instead of doing it, so
 * the order can be compared as a list. The shell's event loop calls back into the start-up code,
 * as a real loop would once ready, and then returns a chosen exit code. Further tests check the
 * stack of the thread that builds the configuration, and that a failed build or setup hook ends
 * the process.
 */
#include <gtest/gtest.h>

#include <thread>

#include <pthread.h>

#include "start_sequence.hpp"

namespace nolt {
namespace {

// Records every step start-up asks of the shell.
class RecordingShell : public ShellSteps {
public:
    std::vector<std::string> steps;
    // When set, this and setup_error are returned by the matching step, which makes that step
    // fail; left empty, the step succeeds.
    std::optional<std::string> build_error;
    std::optional<std::string> setup_error;
    int exit_code = 0;
    // Holds only the address of the configuration passed to build. The loop dereferences it, so
    // build must run first and the configuration must outlive the loop.
    const AppConfig* built = nullptr;

    void install_panic_hook() override { steps.push_back("panic hook"); }
    void add_builtin_plugins() override { steps.push_back("built-in plug-ins"); }
    void register_plugin(PluginKind kind) override { steps.push_back("plugin " + std::string(plugin_kind_name(kind))); }
    void manage_local_ai_state() override { steps.push_back("LocalAiState"); }
    void install_command_handler() override { steps.push_back("dispatch_command"); }
    void install_setup_hook() override { steps.push_back("setup_app"); }
    void install_window_event_handler() override { steps.push_back("hide_on_close"); }
    std::optional<std::string> build(const AppConfig& config) override {
        steps.push_back("build");
        built = &config;
        return build_error;
    }
    int run_event_loop() override {
        steps.push_back("loop");
        // Runs the ready callback directly, so the windows, the setup hook and the pages are
        // recorded between "loop" and "loop ended".
        on_loop_ready(*this, *built);
        steps.push_back("loop ended");
        return exit_code;
    }
    void create_window(const WindowConfig& w) override {
        steps.push_back("window " + w.label + (w.visible ? " visible" : " hidden"));
    }
    std::optional<std::string> run_setup_hook() override {
        steps.push_back("setup hook");
        return setup_error;
    }
    void load_pages() override { steps.push_back("pages"); }
};

TEST(Startup, RunsEveryStepInOrderAndReturnsTheLoopsCode) {
    RecordingShell shell;
    shell.exit_code = 3;
    std::vector<std::string> config_thread_marks;
    const auto main_thread = std::this_thread::get_id();
    // The callback runs on another thread but touches the shell's steps without a lock, which
    // works only because start-up is waiting for it.
    int code = run(shell, [&] {
        config_thread_marks.push_back(std::this_thread::get_id() == main_thread ? "main thread" : "own thread");
        // The record is built while start-up waits: everything up to the handlers is done.
        config_thread_marks.push_back("after " + shell.steps.back());
        return generated_context();
    });
    EXPECT_EQ(code, 3);
    const std::vector<std::string> expected = {
        "panic hook",
        "built-in plug-ins",
        "plugin single-instance",
        "plugin updater",
        "plugin process",
        "plugin autostart",
        "plugin global-shortcut",
        "plugin notification",
        "plugin sql",
        "plugin opener",
        "plugin nolt-notify",
        "LocalAiState",
        "dispatch_command",
        "setup_app",
        "hide_on_close",
        "build",
        "loop",
        "window main visible",
        "window mini hidden",
        "setup hook",
        "pages",
        "loop ended",
    };
    // Comparing the whole list catches an extra, missing or swapped step, such as pages loading
    // ahead of the setup hook.
    EXPECT_EQ(shell.steps, expected);
    EXPECT_EQ(config_thread_marks, (std::vector<std::string>{"own thread", "after hide_on_close"}));
}

TEST(Startup, ConfigurationThreadHasAnEightMebibyteStack) {
    size_t stack = 0;
    AppConfig c = build_config_on_own_thread([&] {
        pthread_attr_t attr;
        // Asks about the running thread, so it has to be called inside the callback; on the test's
        // own thread it would report a different stack.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return generated_context();
    });
    EXPECT_EQ(c.identifier, "app.nolt.desktop");
    // The lower bound is 8,388,608 bytes. The upper one leaves room for rounding but still fails
    // if a larger stack is set.
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_LT(stack, 9u * 1024 * 1024);
}

using StartupDeathTest = ::testing::Test;

TEST(StartupDeathTest, BuildFailureIsFatal) {
    // The threadsafe style runs the test binary afresh for the dying child instead of only
    // forking, which matters because start-up creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RecordingShell shell;
            shell.build_error = "no display";
            run(shell);
        },
        "\\[nolt panic\\] .*: error while running nolt: no display");
}

TEST(StartupDeathTest, SetupHookErrorIsFatalAndNoPageLoads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must die with a non-zero code and the expected message. If the hook's error were
    // ignored, the exit with code 0 would fail the test.
    EXPECT_DEATH(
        {
            RecordingShell shell;
            shell.setup_error = "tray icon could not be built";
            on_loop_ready(shell, generated_context());
            // Reaching here would mean the pages loaded after a failed setup hook.
            std::fprintf(stderr, "pages loaded\n");
            std::exit(0);
        },
        "\\[nolt panic\\] .*: Failed to setup app: tray icon could not be built");
}

}  // namespace
}  // namespace nolt
