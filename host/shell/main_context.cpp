/*
 * Hands closures to GLib's default main context. A queued closure lives in a heap box owned by its
 * idle source, which runs it once and then deletes the box through the destroy callback.
 */
#include "main_context.hpp"

#include <glib.h>

namespace nolt {

// Ownership, not thread identity, is tested: until the main thread acquires the context,
// run_on_main queues even there.
bool on_main_context() { return g_main_context_is_owner(g_main_context_default()); }

void post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_main(std::function<void()> fn) {
    if (on_main_context())
        fn();
    else
        post_to_main(std::move(fn));
}

}  // namespace nolt
