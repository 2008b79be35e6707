/*
 * Puts the app's icon and its menu on the session bus as two D-Bus objects, which the desktop's
 * tray host reads and calls. create_tray builds one SniTray, whose start() exports both objects,
 * then asks for a bus name and watches for a tray host; once both are there, the icon is
 * registered with that host. The setters store the new menu, tooltip or icon and send a signal,
 * after which the host fetches the stored state through the property and layout calls. In the
 * other direction, a click on the icon or a menu item arrives as a method call and is passed on to
 * the HostPort. The bus callbacks hold a plain pointer to the tray, so its destructor has to
 * withdraw them.
 */
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "badge.hpp"
#include "gobject_ptr.hpp"
#include "tray.hpp"
#include "tray_menu.hpp"

namespace nolt {

namespace {

// The host is told only a bus name and looks for the item at this standard path, so it cannot be
// changed freely. The menu's path can, because the host learns it from the item's "Menu" property.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Serves as both the bus name that is watched and the interface that is called.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before the handlers run, so the argument
// types here must match the format strings in menu_method. A method or property added to the
// handlers stays unreachable until it is declared here as well. start() finds the two interfaces
// by their names.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)XML";

// The tray icon on the session bus. The desktop knows each menu item by its fixed number
// (`tray_item_number`; 0 is the menu itself); a choice is carried out by the item's text id.
class SniTray final : public TrayView {
public:
    explicit SniTray(HostPort& port) : port_(port), menu_(build_tray_menu({})), icon_(default_icon()) {}
    ~SniTray() override;

    std::optional<std::string> start();

    // The revision goes up before the signal, so a GetLayout sent in answer already carries the
    // announced number: the first change turns 1 into 2 and sends (2, 0), where parent 0 means the
    // whole menu. Without a bus the signal is dropped, but the menu is still stored.
    void set_menu(const TrayMenu& menu) override {
        menu_ = menu;
        ++revision_;
        emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    }
    // The signal carries no text; the host reads the "ToolTip" property again, so the member must
    // be set first. set_icon works the same way with "IconPixmap".
    void set_tooltip(const std::string& tooltip) override {
        tooltip_ = tooltip;
        emit(kItemPath, "org.kde.StatusNotifierItem", "NewToolTip", nullptr);
    }
    void set_icon(const RgbaImage& icon) override {
        icon_ = icon;
        emit(kItemPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr);
    }

    // Both objects share one handler table, so the interface name decides which side answers.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method,
                          GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
        auto* tray = static_cast<SniTray*>(self);
        if (std::string_view(iface) == "com.canonical.dbusmenu") {
            tray->menu_method(method, params, inv);
        } else {
            tray->item_method(method, inv);
        }
    }
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                                 const gchar* name, GError** error, gpointer self) {
        auto* tray = static_cast<SniTray*>(self);
        GVariant* v = std::string_view(iface) == "com.canonical.dbusmenu" ? tray->menu_property(name)
                                                                          : tray->item_property(name);
        // GDBus expects either a value or a set error, so a nullptr from the lookups must be
        // turned into an error here.
        if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return v;
    }

private:
    // Every method gets an empty reply, including the gestures that do nothing, since a caller
    // left without one would wait until its call times out.
    void item_method(std::string_view method, GDBusMethodInvocation* inv) {
        // Activate is the tray host's primary (left) click; the host opens the menu itself on
        // a right click, and the other gestures mean nothing here.
        if (method == "Activate") port_.toggle_mini();
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    void menu_method(std::string_view method, GVariant* params, GDBusMethodInvocation* inv) {
        if (method == "GetLayout") {
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", revision_, layout()));
        } else if (method == "GetGroupProperties") {
            GVariantIter* raw_ids = nullptr;
            // The list of wanted property names is skipped, so each item is answered with its full
            // set. An id without an item is left out of the reply: if 99 is unknown, asking for 0
            // and 99 returns only the entry for 0.
            g_variant_get(params, "(aias)", &raw_ids, nullptr);
            GVariantIterPtr ids(raw_ids);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            gint32 id = 0;
            while (g_variant_iter_next(ids.get(), "i", &id)) {
                if (GVariant* props = item_properties(id)) g_variant_builder_add(&out, "(i@a{sv})", id, props);
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &out));
        } else if (method == "GetProperty") {
            gint32 id = 0;
            const gchar* name = nullptr;
            g_variant_get(params, "(i&s)", &id, &name);
            GVariantPtr props(item_properties(id));
            if (props) g_variant_ref_sink(props.get());  // owned here, not floating
            GVariantPtr value(props ? g_variant_lookup_value(props.get(), name, nullptr) : nullptr);
            if (!value) {
                g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property");
                return;
            }
            // The looked-up value is a full reference of ours; the new tuple takes its own, and
            // the smart pointer releases ours on leaving.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value.get()));
        } else if (method == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
            // The reply goes out before the choice is carried out, so the host does not wait for
            // the action. Events other than "clicked", such as hovering, are acknowledged and
            // ignored.
            g_dbus_method_invocation_return_value(inv, nullptr);
            if (std::string_view(event) == "clicked") choose(id);
        } else if (method == "EventGroup") {
            GVariantIter* raw_events = nullptr;
            g_variant_get(params, "(a(isvu))", &raw_events);
            GVariantIterPtr events(raw_events);
            // Clicks are gathered first so that the single reply can precede all the actions,
            // which then run in the order received. With (3, "clicked") and (4, "hovered") only 3
            // is chosen. The error list in the reply is always empty, even for an id that leads to
            // no choice.
            std::vector<int> chosen;
            gint32 id = 0;
            const gchar* event = nullptr;
            while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, nullptr, nullptr)) {
                if (std::string_view(event) == "clicked") chosen.push_back(id);
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
            for (int n : chosen) choose(n);
        } else if (method == "AboutToShow") {
            // No refresh is needed before opening, because set_menu already announces each change
            // with LayoutUpdated.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
        } else if (method == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                   g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
        }
    }

    GVariant* item_property(std::string_view name) {
        // An empty array has no element to take its type from, so the type is given explicitly.
        auto no_pixmap = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(TRAY_ID);
        if (name == "Title") return g_variant_new_string("Nolt");
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
            name == "AttentionMovieName") {
            return g_variant_new_string("");
        }
        if (name == "IconPixmap") return pixmap();
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmap();
        // The tooltip goes in the third field, the title; the fourth, the longer description, is
        // not used for it.
        if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmap(), tooltip_.c_str(), "");
        // FALSE tells the host that a primary click should call Activate rather than open the
        // menu, which is what makes the mini bar toggle reachable.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    GVariant* menu_property(std::string_view name) {
        if (name == "Version") return g_variant_new_uint32(3);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // Converts the stored icon on each read, so there is no cached copy to refresh in set_icon.
    // The bytes are copied into the variant, so the local buffer may go away on return. ARGB32
    // takes four bytes a pixel: a 32 by 32 icon gives 4096.
    GVariant* pixmap() const {
        auto argb = to_argb32_network_order(icon_);
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
        g_variant_builder_add(&b, "(ii@ay)", icon_.width, icon_.height, bytes);
        return g_variant_builder_end(&b);
    }

    // The desktop's properties of item `number` (0 = the menu itself); nullptr when none.
    GVariant* item_properties(int number) const {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        if (number == 0) {
            g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
            return g_variant_builder_end(&b);
        }
        const TrayMenuItem* found = tray_item_by_number(menu_, number);
        if (!found) {
            // A builder that is not ended still owns memory, so it has to be cleared before
            // leaving early.
            g_variant_builder_clear(&b);
            return nullptr;
        }
        const TrayMenuItem& item = *found;
        if (item.kind == TrayMenuItem::Kind::Separator) {
            g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            // Menu labels treat an underscore as the mark of an access key, so the item's text is
            // escaped before it is sent.
            g_variant_builder_add(&b, "{sv}", "label",
                                  g_variant_new_string(escape_menu_mnemonics(item.text).c_str()));
            g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
        }
        g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
        return g_variant_builder_end(&b);
    }

    // The whole menu, whatever part was asked for: it is one level and small.
    GVariant* layout() const {
        // Each node is (number, properties, children), and each child is wrapped in a variant as
        // the protocol requires. A menu of two items becomes node 0 with two children whose own
        // child lists are empty. Every number from tray_item_number must be found again by
        // item_properties, because "@a{sv}" does not accept a nullptr.
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        for (const auto& item : menu_) {
            const int number = tray_item_number(item);
            GVariant* child = g_variant_new("(i@a{sv}@av)", static_cast<gint32>(number), item_properties(number),
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
            g_variant_builder_add(&children, "v", child);
        }
        return g_variant_new("(i@a{sv}av)", 0, item_properties(0), &children);
    }

    // The number is looked up in the current menu, which may be newer than the one the host was
    // showing. When that yields no id, nothing happens.
    void choose(int number) {
        if (auto id = tray_menu_choice(menu_, number)) on_tray_menu(port_, *id);
    }

    // Consumes `params`, which arrives floating, on both paths; it is nullptr for signals without
    // arguments. No destination is named, so every listener on the bus can receive the signal.
    void emit(const char* path, const char* iface, const char* signal, GVariant* params) {
        if (!bus_) {
            if (params) GVariantPtr(g_variant_ref_sink(params));  // nobody to tell: drop it
            return;
        }
        g_dbus_connection_emit_signal(bus_.get(), nullptr, path, iface, signal, params, nullptr);
    }

    // Tells the tray host about the icon; done again each time a tray host appears.
    void register_with_watcher() {
        // Called when the bus name is acquired and when a tray host appears, which can happen in
        // either order; the first call returns here and the second one registers. If the host goes
        // away and comes back, watcher_present_ turns false and then true, and the icon is
        // registered again.
        if (!bus_ || !name_acquired_ || !watcher_present_) return;
        // The call is asynchronous and gives up after 5000 ms. Its callback gets no pointer to the
        // tray, so a late answer cannot touch one that has been destroyed.
        g_dbus_connection_call(
            bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer) {
                GErrorPtr error;
                GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, error.out()));
                if (error) std::fprintf(stderr, "[nolt] tray host refused the icon: %s\n", error.message());
            },
            nullptr);
    }

    // Held by reference, so the port must outlive the tray.
    HostPort& port_;
    TrayMenu menu_;
    std::string tooltip_ = TRAY_TOOLTIP_DEFAULT;
    RgbaImage icon_;
    guint revision_ = 1;

    // Stays null without a session bus; the setters then still keep the state, and emit drops the
    // signals.
    GObjectPtr<GDBusConnection> bus_;
    // Owns the interface descriptions that start() looks up, which are only borrowed from it.
    GOwned<GDBusNodeInfo, g_dbus_node_info_unref> node_;
    // 0 means not registered, which lets the destructor undo a start that stopped halfway.
    guint item_registration_ = 0, menu_registration_ = 0, name_owner_ = 0, watcher_watch_ = 0;
    std::string bus_name_;
    bool name_acquired_ = false;
    bool watcher_present_ = false;
};

// There is no setter because every declared property is read-only.
const GDBusInterfaceVTable kVTable = {SniTray::on_method, SniTray::on_property, nullptr, {}};

// Also runs after a failed start, so each step checks its id. The tray commands are cut off first,
// then the watch and the name whose callbacks use this object, and last the exported objects. The
// connection itself is released after the body, when the members go.
SniTray::~SniTray() {
    register_tray(nullptr);
    if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
    if (name_owner_) g_bus_unown_name(name_owner_);
    if (bus_) {
        if (item_registration_) g_dbus_connection_unregister_object(bus_.get(), item_registration_);
        if (menu_registration_) g_dbus_connection_unregister_object(bus_.get(), menu_registration_);
    }
}

std::optional<std::string> SniTray::start() {
    GErrorPtr error;
    node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, error.out()));
    if (!node_) return std::string(error.message("tray interface description"));
    // Done before the bus is tried, so the tray commands have an object to talk to even when no
    // icon can be shown.
    register_tray(this);

    bus_ = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus_) {
        // No session bus: no desktop tray can show the icon, and the app runs on without it.
        std::fprintf(stderr, "[nolt] no tray: %s\n", error.message("no session bus"));
        return std::nullopt;
    }
    // Both objects are exported before the name is requested, so a host that reacts to the
    // registration finds them already answering.
    item_registration_ = g_dbus_connection_register_object(
        bus_.get(), kItemPath, g_dbus_node_info_lookup_interface(node_.get(), "org.kde.StatusNotifierItem"), &kVTable,
        this, nullptr, error.out());
    // The menu is not tried after a failed item, so the first error is the one reported below.
    if (item_registration_) {
        menu_registration_ = g_dbus_connection_register_object(
            bus_.get(), kMenuPath, g_dbus_node_info_lookup_interface(node_.get(), "com.canonical.dbusmenu"), &kVTable,
            this, nullptr, error.out());
    }
    if (!item_registration_ || !menu_registration_) return std::string(error.message("cannot export the tray icon"));

    // The process id keeps two running instances apart: process 1234 asks for
    // "org.kde.StatusNotifierItem-1234-1".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // These callbacks run later from the main loop, so start() returns before the icon is
    // registered, and success here does not mean that it is visible.
    name_owner_ = g_bus_own_name_on_connection(
        bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
            auto* tray = static_cast<SniTray*>(self);
            tray->name_acquired_ = true;
            tray->register_with_watcher();
        },
        [](GDBusConnection*, const gchar* name, gpointer self) {
            static_cast<SniTray*>(self)->name_acquired_ = false;
            std::fprintf(stderr, "[nolt] tray name %s not owned\n", name);
        },
        this, nullptr);
    // The watch also reports a tray host that was already running, so no separate first check is
    // needed.
    watcher_watch_ = g_bus_watch_name_on_connection(
        bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            auto* tray = static_cast<SniTray*>(self);
            tray->watcher_present_ = true;
            tray->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<SniTray*>(self)->watcher_present_ = false; },
        this, nullptr);
    return std::nullopt;
}

// The icon lives as long as the process.
std::unique_ptr<SniTray> g_tray;

}  // namespace

// A repeated call changes nothing and ignores its port. The tray is kept only when start()
// succeeds; after an error it is destroyed on return, which undoes its partial registration, and a
// later call can try again.
std::optional<std::string> create_tray(HostPort& port) {
    if (g_tray) return std::nullopt;
    auto tray = std::make_unique<SniTray>(port);
    if (auto error = tray->start()) return error;
    g_tray = std::move(tray);
    return std::nullopt;
}

}  // namespace nolt
