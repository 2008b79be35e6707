#include "mini_window.hpp"

#include <gdk/gdkx.h>

#include "mini_position.hpp"

namespace nolt {
namespace {

// The mini bar belongs on the main display; without one (no monitor reported) it stays where it was.
void place_on_primary(GtkWindow* mini) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(mini));
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const MonitorGeometry geometry{area.x, area.y, area.width, area.height, gdk_monitor_get_scale_factor(monitor)};
    const PhysicalPoint at = mini_position(geometry, MINI_CENTERED);
    // GTK moves windows in logical pixels on a scaled display.
    gtk_window_move(mini, to_logical(at.x, geometry.scale), to_logical(at.y, geometry.scale));
}

guint32 usable_time(GtkWindow* mini, guint32 event_time) {
    if (event_time != GDK_CURRENT_TIME) return event_time;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(mini));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
    return gtk_get_current_event_time();
}

// The panels a window was last given, kept on it so a compositor that starts or stops recuts it.
struct WindowOutline {
    std::vector<RoundedBox> panels;
    double scale = 1;
};

constexpr const char* kOutlineKey = "nolt-window-outline";

// Cut where the window's transparent parts cannot be blended: no compositor now, or a window made
// without an alpha channel because none ran when it was created. True when the window was cut.
bool apply_outline(GtkWidget* widget, const WindowOutline& outline) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    const bool blended =
        gdk_screen_is_composited(screen) && gtk_widget_get_visual(widget) == gdk_screen_get_rgba_visual(screen);
    if (outline.panels.empty() || blended) {
        gtk_widget_shape_combine_region(widget, nullptr);
        gtk_widget_input_shape_combine_region(widget, nullptr);
        return false;
    }
    cairo_region_t* region = cairo_region_create();
    for (const auto& panel : outline.panels)
        for (const PixelRect& r : rounded_box_rects(panel, outline.scale)) {
            const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
            cairo_region_union_rectangle(region, &rect);
        }
    gtk_widget_shape_combine_region(widget, region);
    gtk_widget_input_shape_combine_region(widget, region);
    cairo_region_destroy(region);
    return true;
}

void on_composited_changed(GdkScreen*, gpointer window) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (auto* outline = static_cast<WindowOutline*>(g_object_get_data(G_OBJECT(widget), kOutlineKey)))
        apply_outline(widget, *outline);
}

}  // namespace

void toggle_mini_window(GtkWindow* mini, guint32 event_time, const std::function<void()>& shown) {
    if (!mini) return;
    GtkWidget* widget = GTK_WIDGET(mini);
    if (gtk_widget_get_visible(widget)) {
        gtk_widget_hide(widget);
        return;
    }
    place_on_primary(mini);
    gtk_widget_show(widget);
    present_with_focus(mini, event_time);
    if (shown) shown();
}

void present_with_focus(GtkWindow* window, guint32 event_time) {
    // Realised by the show, so the server time can be asked of its X window when no event time came.
    const guint32 when = usable_time(window, event_time);
    gtk_window_present_with_time(window, when);
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_focus(gdk_window, when);
}

bool shape_to_panels(GtkWindow* window, const std::vector<RoundedBox>& panels, double scale) {
    GtkWidget* widget = GTK_WIDGET(window);
    auto* outline = static_cast<WindowOutline*>(g_object_get_data(G_OBJECT(widget), kOutlineKey));
    if (!outline) {
        outline = new WindowOutline;
        g_object_set_data_full(G_OBJECT(widget), kOutlineKey, outline,
                               [](gpointer data) { delete static_cast<WindowOutline*>(data); });
        g_signal_connect_object(gtk_widget_get_screen(widget), "composited-changed", G_CALLBACK(on_composited_changed),
                                widget, GConnectFlags{});
    }
    outline->panels = panels;
    outline->scale = scale;
    return apply_outline(widget, *outline);
}

}  // namespace nolt
