// Desktop notifications over org.freedesktop.Notifications on the session bus. Everything here
// is asynchronous: a missing bus or notification service never holds up the caller.
#include <cstring>
#include <memory>

#include "gtk_shell.hpp"
#include "main_context.hpp"

namespace nolt {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct NotifyJob {
    std::string title;
    std::string body;
};

// Takes back a job handed to an asynchronous call as its user data.
std::unique_ptr<NotifyJob> take(gpointer data) { return std::unique_ptr<NotifyJob>(static_cast<NotifyJob*>(data)); }

void send_notification(GDBusConnection* bus, const NotifyJob& job, bool markup) {
    std::string body = job.body;
    if (markup) body = GCharPtr(g_markup_escape_text(body.c_str(), gssize(body.size()))).get();
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(bus, kService, kPath, kService, "Notify",
                           g_variant_new("(susssasa{sv}i)", "Nolt", 0u, "", job.title.c_str(), body.c_str(), &actions,
                                         &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           [](GObject* source, GAsyncResult* res, gpointer) {
                               // No notification service: nothing to do.
                               GErrorPtr error;
                               GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, error.out()));
                           },
                           nullptr);
}

// Whether the server reads markup in the body, so "<" and "&" must be escaped for it.
bool reads_markup(GVariant* capabilities) {
    bool markup = false;
    GVariantIter* raw = nullptr;
    g_variant_get(capabilities, "(as)", &raw);
    GVariantIterPtr iter(raw);
    const char* cap = nullptr;
    while (g_variant_iter_next(iter.get(), "&s", &cap)) markup = markup || std::strcmp(cap, "body-markup") == 0;
    return markup;
}

}  // namespace

void GtkShell::notify(const std::string& title, const std::string& body) {
    run_on_main([job = new NotifyJob{title, body}] {
        g_bus_get(
            G_BUS_TYPE_SESSION, nullptr,
            [](GObject*, GAsyncResult* res, gpointer data) {
                GObjectPtr<GDBusConnection> bus(g_bus_get_finish(res, nullptr));
                if (!bus) return (void)take(data);
                g_dbus_connection_call(
                    bus.get(), kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                    [](GObject* source, GAsyncResult* res, gpointer data) {
                        auto job = take(data);
                        auto* bus = G_DBUS_CONNECTION(source);
                        GVariantPtr caps(g_dbus_connection_call_finish(bus, res, nullptr));
                        if (caps) send_notification(bus, *job, reads_markup(caps.get()));
                    },
                    data);
            },
            job);
    });
}

}  // namespace nolt
