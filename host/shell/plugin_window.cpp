// "plugin:window|...": what the pages do with their windows (the mini bar hides itself, showMain
// brings the main window forward) and the read-only questions about them. A call names its
// window by {label}; without one it is the calling window.
#include "mini_window.hpp"
#include "shell_plugins.hpp"
#include "window_shape.hpp"

#include <webkit2/webkit2.h>

namespace nolt {
namespace {

using WindowOp = std::function<InvokeReply(GtkWindow*, const nlohmann::json& args)>;

// A label that is missing or not a string falls back to the window the request came from, without
// an error; a string that names no window is refused by the caller.
std::string label_of(const InvokeRequest& req) {
    const nlohmann::json* args = req.json();
    if (args && args->is_object()) {
        auto it = args->find("label");
        if (it != args->end() && it->is_string()) return it->get<std::string>();
    }
    return req.window;
}

// The GdkWindow exists only once the widget is realized. Before that the pointer is null and the
// window counts as not minimized.
bool is_minimized(GtkWindow* w) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
}

bool is_maximized(GtkWindow* w) { return gtk_window_is_maximized(w); }

// {x, y} in logical pixels, or {value: {Logical|Physical: {x, y}}} as the shell's script interface sends it.
std::optional<std::pair<int, int>> position_of(const nlohmann::json& args, int scale) {
    // The search starts at the arguments themselves, so {x: 10, y: 20} is taken as logical pixels
    // when "value" is missing or not an object.
    const nlohmann::json* p = &args;
    double factor = 1.0;
    if (auto v = args.find("value"); v != args.end() && v->is_object()) {
        if (auto l = v->find("Logical"); l != v->end()) p = &*l;
        else if (auto ph = v->find("Physical"); ph != v->end()) {
            p = &*ph;
            // Brings physical pixels down to the logical ones gtk_window_move takes: at scale 2,
            // {x: 301, y: 100} becomes 150.5 and 50, and the cast at the end drops the fraction,
            // giving 150 and 50.
            factor = 1.0 / scale;
        } else {
            // A value with neither key is read as a bare {x, y}, with the factor left at 1.
            p = &*v;
        }
    }
    auto x = p->find("x");
    auto y = p->find("y");
    // find() on JSON that is not an object gives end(), so a "Logical" holding a number also ends
    // here as no position.
    if (x == p->end() || y == p->end() || !x->is_number() || !y->is_number()) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(x->get<double>() * factor), static_cast<int>(y->get<double>() * factor)};
}

}  // namespace

// The handlers keep a reference to the lookup, so it must outlive them. They hold no window: each
// call looks its own up again.
void add_window_plugin(PluginRegistry& registry, const WindowLookup& shell) {
    auto add = [&](const char* command, WindowOp op) {
        registry.add("window", command, [&shell, op = std::move(op)](const InvokeRequest& req, ReplyFn reply) {
            const std::string label = label_of(req);
            GtkWindow* w = shell.window(label);
            if (!w) return reply(InvokeReply::error("window not found: " + label));
            static const nlohmann::json kEmpty = nlohmann::json::object();
            // An op can therefore call find() without checking first: an array, or no arguments at
            // all, reaches it as the empty object.
            const nlohmann::json& args = req.json() && req.json()->is_object() ? *req.json() : kEmpty;
            reply(op(w, args));
        });
    };

    add("show", [](GtkWindow* w, const nlohmann::json&) {
        gtk_widget_show(GTK_WIDGET(w));
        return InvokeReply::ok();
    });
    add("hide", [](GtkWindow* w, const nlohmann::json&) {
        gtk_widget_hide(GTK_WIDGET(w));
        return InvokeReply::ok();
    });
    add("unminimize", [](GtkWindow* w, const nlohmann::json&) {
        gtk_window_deiconify(w);
        return InvokeReply::ok();
    });
    add("set_focus", [](GtkWindow* w, const nlohmann::json&) {
        gtk_window_present(w);
        return InvokeReply::ok();
    });
    add("set_position", [](GtkWindow* w, const nlohmann::json& args) {
        auto pos = position_of(args, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
        if (!pos) return InvokeReply::error("invalid args `value` for command `set_position`: expected a position");
        gtk_window_move(w, pos->first, pos->second);
        return InvokeReply::ok();
    });
    // The page's panels, {boxes: [{x, y, width, height, radius}]} in page pixels: the calling window's
    // outline where no compositor draws its transparent parts (never another window's, whatever
    // label comes with it). Answers whether the window was cut.
    registry.add("window", "set_shape", [&shell](const InvokeRequest& req, ReplyFn reply) {
        // Registered without add(), which would choose the window through label_of().
        GtkWindow* w = shell.window(req.window);
        if (!w) return reply(InvokeReply::error("window not found: " + req.window));
        static const nlohmann::json kEmpty = nlohmann::json::object();
        auto boxes = parse_shape_boxes(req.json() ? *req.json() : kEmpty);
        if (auto* wrong = std::get_if<std::string>(&boxes))
            return reply(InvokeReply::error(*wrong + " for command `set_shape`"));
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        // The zoom level belongs to the web view; a window with another kind of child, or none,
        // counts as unzoomed.
        const double zoom =
            child && WEBKIT_IS_WEB_VIEW(child) ? webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(child)) : 1.0;
        reply(InvokeReply::ok(shape_to_panels(w, std::get<std::vector<RoundedBox>>(boxes), zoom)));
    });

    add("is_visible", [](GtkWindow* w, const nlohmann::json&) {
        // gboolean is an int, so the cast makes the answer true or false instead of a number. The
        // flag says the widget is shown, and stays set while the window is minimized or covered.
        return InvokeReply::ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
    });
    add("is_focused", [](GtkWindow* w, const nlohmann::json&) {
        return InvokeReply::ok(static_cast<bool>(gtk_window_is_active(w)));
    });
    add("is_minimized", [](GtkWindow* w, const nlohmann::json&) { return InvokeReply::ok(is_minimized(w)); });
    add("is_maximized", [](GtkWindow* w, const nlohmann::json&) { return InvokeReply::ok(is_maximized(w)); });
    add("is_decorated", [](GtkWindow* w, const nlohmann::json&) {
        return InvokeReply::ok(static_cast<bool>(gtk_window_get_decorated(w)));
    });
    add("is_resizable", [](GtkWindow* w, const nlohmann::json&) {
        return InvokeReply::ok(static_cast<bool>(gtk_window_get_resizable(w)));
    });
    add("title", [](GtkWindow* w, const nlohmann::json&) {
        const char* t = gtk_window_get_title(w);
        return InvokeReply::ok(t ? t : "");
    });
    add("scale_factor", [](GtkWindow* w, const nlohmann::json&) {
        return InvokeReply::ok(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    });
    add("inner_size", [](GtkWindow* w, const nlohmann::json&) {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        // GTK counts in logical pixels and the answer is in physical ones: 400 by 300 at scale 2
        // is answered as 800 by 600.
        return InvokeReply::ok({{"width", width * scale}, {"height", height * scale}});
    });
    add("outer_position", [](GtkWindow* w, const nlohmann::json&) {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        int x = 0, y = 0;
        gtk_window_get_position(w, &x, &y);
        // To restore this position a page sends it to "set_position" under "Physical": at scale 2,
        // x 150 is answered as 300, and 300 * 0.5 moves back to 150. Sent bare, 300 would be taken
        // as logical.
        return InvokeReply::ok({{"x", x * scale}, {"y", y * scale}});
    });
}

}  // namespace nolt
