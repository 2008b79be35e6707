#pragma once
// Showing and hiding the mini bar's window: the global hotkey and the tray's left click both
// toggle it through here.
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "window_shape.hpp"

namespace nolt {

// Hides the mini window when it shows; otherwise places it on the primary monitor (see
// mini_position), shows it, gives it the keyboard focus and calls `shown` (which emits
// "nolt://mini-toggled"). `event_time` is the X server time of the key press or click that asked
// for it, so the window manager's focus-stealing prevention takes it for the user's own request;
// GDK_CURRENT_TIME asks the server for its current time instead.
void toggle_mini_window(GtkWindow* mini, guint32 event_time, const std::function<void()>& shown);

// Raises a shown window and gives it the keyboard focus as of `event_time`, or of the X server's
// current time for GDK_CURRENT_TIME (a request from the tray menu or another launch carries no
// event time, and a window manager would take a missing one for focus stealing).
void present_with_focus(GtkWindow* window, guint32 event_time = GDK_CURRENT_TIME);

// Where no compositor blends the window's transparent parts into the desktop (they would show
// black), cuts the window, for drawing and for the pointer, to the page's panels, given in page
// pixels at `scale` window pixels each; no panels takes the cut off. Where a compositor blends the
// window it keeps its full transparent rectangle; a compositor that starts or stops later recuts
// it. True when the window was cut.
bool shape_to_panels(GtkWindow* window, const std::vector<RoundedBox>& panels, double scale);

}  // namespace nolt
