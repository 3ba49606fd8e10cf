#!/usr/bin/python3
"""A stand-in for GDM on the (stand-in) system bus, for the end-to-end tests on GNOME
Shell's lock screen: the shell builds its lock only where org.gnome.DisplayManager
answers the property Version of org.gnome.DisplayManager.Manager with 3.5.91 or later.
Prints "ready" once it owns the name. Run with Debian's python3 (python3-dbus,
python3-gi)."""
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.gnome.DisplayManager"
MANAGER = "org.gnome.DisplayManager.Manager"


class Manager(dbus.service.Object):
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == MANAGER and name == "Version":
            return dbus.String("43.0", variant_level=1)
        raise dbus.exceptions.DBusException(
            "no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == MANAGER:
            return {"Version": dbus.String("43.0")}
        return {}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    Manager(bus, "/org/gnome/DisplayManager/Manager")
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


main()
