/*
 * Drives a shell through start-up in a fixed order. `run` registers plug-ins and handlers first,
 * has the configuration built on a separate thread, passes it to `build` and enters the event
 * loop. `on_loop_ready` does the steps that need the loop, so the windows already exist when the
 * setup hook runs. Error texts from the shell end in `fatal`.
 */
#include "start_sequence.hpp"

#include <pthread.h>

#include "panic.hpp"

namespace nolt {

namespace {
constexpr size_t kConfigThreadStack = 8u * 1024u * 1024u;

struct ConfigJob {
    const std::function<AppConfig()>* make;
    std::optional<AppConfig> result;
};

// `arg` points into the caller's stack frame, which stays alive because the caller joins this
// thread before returning.
void* config_thread_main(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    job->result = (*job->make)();
    return nullptr;
}
}  // namespace

AppConfig build_config_on_own_thread(const std::function<AppConfig()>& make) {
    ConfigJob job{&make, std::nullopt};
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kConfigThreadStack) == 0 &&
                   pthread_create(&thread, &attr, config_thread_main, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    // `result` is read only after the join, so it needs no lock.
    return std::move(*job.result);
}

int run(ShellSteps& shell, const std::function<AppConfig()>& make_config) {
    shell.install_panic_hook();
    shell.add_builtin_plugins();
    for (PluginKind kind : kPluginOrder) shell.register_plugin(kind);
    shell.manage_local_ai_state();
    shell.install_command_handler();
    shell.install_setup_hook();
    shell.install_window_event_handler();
    AppConfig config = build_config_on_own_thread(make_config);
    if (auto error = shell.build(config)) fatal("error while running nolt: " + *error);
    return shell.run_event_loop();
}

void on_loop_ready(ShellSteps& shell, const AppConfig& config) {
    for (const auto& window : config.windows) shell.create_window(window);
    if (auto error = shell.run_setup_hook()) fatal("Failed to setup app: " + *error);
    shell.load_pages();
}

}  // namespace nolt
