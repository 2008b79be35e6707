#pragma once
// The one way onto the main loop: windows, web views, the tray and the bus objects are touched
// only on the main context, whichever thread asks.
#include <functional>

namespace nolt {

// True on the thread that runs the default main context.
bool on_main_context();

// Queues `fn` to run on the main context, after whatever is already waiting there.
void post_to_main(std::function<void()> fn);

// Runs `fn` at once when already on the main context; otherwise queues it there.
void run_on_main(std::function<void()> fn);

}  // namespace nolt
