#pragma once
// The host's start-up sequence, written against the shell it drives so that the order can be
// checked without a display.
#include <functional>
#include <optional>
#include <string>

#include "config.hpp"
#include "plugins.hpp"

namespace nolt {

// The steps the desktop shell performs for start-up; the GTK shell implements them, tests
// record them.
class ShellSteps {
public:
    virtual ~ShellSteps() = default;
    virtual void install_panic_hook() = 0;
    virtual void add_builtin_plugins() = 0;  // app, event, window and secrets: the shell brings them
    virtual void register_plugin(PluginKind kind) = 0;
    virtual void manage_local_ai_state() = 0;
    virtual void install_command_handler() = 0;
    virtual void install_setup_hook() = 0;
    virtual void install_window_event_handler() = 0;
    // Builds the application from the configuration; an error description on failure.
    virtual std::optional<std::string> build(const AppConfig& config) = 0;
    // Runs the event loop; calls `on_loop_ready` once when it is ready; returns the exit code.
    virtual int run_event_loop() = 0;

    // Used by `on_loop_ready`.
    virtual void create_window(const WindowConfig& window) = 0;
    virtual std::optional<std::string> run_setup_hook() = 0;  // error text on failure
    virtual void load_pages() = 0;
};

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
// Not being able to start that thread is fatal.
AppConfig build_config_on_own_thread(const std::function<AppConfig()>& make = generated_context);

// The whole start-up; returns the event loop's exit code. Fatal errors abort.
int run(ShellSteps& shell, const std::function<AppConfig()>& make_config = generated_context);

// What happens when the loop is ready: the windows in configuration order, the setup hook,
// then the pages. A setup hook error is fatal.
void on_loop_ready(ShellSteps& shell, const AppConfig& config);

}  // namespace nolt
