#!/usr/bin/env python3
"""A notification service for the end-to-end tests on the private session bus.

Owns org.freedesktop.Notifications, prints "ready" once it does, then one JSON line per
notification it is asked to show: {"app_name", "summary", "body"}.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        self.name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 1

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("e2e", "nolt", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        sys.stdout.write(json.dumps({"app_name": str(app_name), "summary": str(summary), "body": str(body)},
                                    ensure_ascii=False) + "\n")
        sys.stdout.flush()
        self.next_id += 1
        return self.next_id - 1

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        pass


DBusGMainLoop(set_as_default=True)
service = Notifications(dbus.SessionBus())
print("ready", flush=True)
GLib.MainLoop().run()
