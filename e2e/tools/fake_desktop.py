#!/usr/bin/env python3
"""A stand-in desktop for the end-to-end tests on a private session bus.

It owns org.kde.StatusNotifierWatcher (the tray host) and org.freedesktop.Notifications, and
talks JSON lines: every event it sees goes to stdout, and each command read from stdin is
answered with one line {"reply": ...} or {"error": ...}.

Events:   {"event": "registered", "service": ..., "sender": ...}
          {"event": "notify", "app_name": ..., "summary": ..., "body": ...}
Commands: {"cmd": "item"}                   the registered icon's Id, ToolTip and IconPixmap
          {"cmd": "menu"}                   the menu: [{"id": n, "label", "enabled", "type"}]
          {"cmd": "click", "label": "退出"}  a click on the item with that label
          {"cmd": "activate"}               a left click on the icon
          {"cmd": "context"}                a right click on the icon (opens no window)
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
items = []  # (bus name, object path) of registered icons, newest last


def say(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    IFACE = "org.kde.StatusNotifierWatcher"

    def __init__(self):
        self.name = dbus.service.BusName(self.IFACE, bus)
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(IFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        items.append((name, path))
        say({"event": "registered", "service": str(service), "sender": str(sender)})

    @dbus.service.method(IFACE, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n for n, _ in items], signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    IFACE = "org.freedesktop.Notifications"

    def __init__(self):
        self.name = dbus.service.BusName(self.IFACE, bus)
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("fake-desktop", "nolt-tests", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        say({"event": "notify", "app_name": str(app_name), "summary": str(summary), "body": str(body)})
        return self.last_id

    @dbus.service.method(IFACE, in_signature="u")
    def CloseNotification(self, nid):
        pass


def item_proxy():
    if not items:
        raise RuntimeError("no icon registered")
    name, path = items[-1]
    return bus.get_object(name, path)


def menu_proxy():
    name, _ = items[-1]
    menu_path = item_proxy().Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    return bus.get_object(name, menu_path)


def menu_entries():
    _, layout = menu_proxy().GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface="com.canonical.dbusmenu")
    out = []
    for child in layout[2]:
        number, props = int(child[0]), child[1]
        out.append({
            "id": number,
            "type": str(props.get("type", "standard")),
            "label": str(props.get("label", "")),
            "enabled": bool(props.get("enabled", True)),
        })
    return out


def run(cmd):
    kind = cmd["cmd"]
    if kind == "item":
        props = item_proxy().GetAll("org.kde.StatusNotifierItem", dbus_interface=dbus.PROPERTIES_IFACE)
        pixmaps = [{"width": int(w), "height": int(h), "argb": list(bytes(data))} for w, h, data in props["IconPixmap"]]
        tip = props["ToolTip"]
        return {"id": str(props["Id"]), "tooltip": str(tip[2]), "pixmaps": pixmaps, "menu": str(props["Menu"])}
    if kind == "menu":
        return menu_entries()
    if kind == "click":
        entry = next(e for e in menu_entries() if e["label"] == cmd["label"])
        menu_proxy().Event(dbus.Int32(entry["id"]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                           dbus_interface="com.canonical.dbusmenu")
        return entry["id"]
    if kind == "activate":
        item_proxy().Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface="org.kde.StatusNotifierItem")
        return True
    if kind == "context":
        item_proxy().ContextMenu(dbus.Int32(0), dbus.Int32(0), dbus_interface="org.kde.StatusNotifierItem")
        return True
    raise RuntimeError("unknown command " + kind)


def on_stdin(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    try:
        say({"reply": run(json.loads(line))})
    except Exception as e:  # the test reads the failure as a reply
        say({"error": str(e)})
    return True


watcher = Watcher()
notifications = Notifications()
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)
say({"event": "ready"})
loop.run()
