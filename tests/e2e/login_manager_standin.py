#!/usr/bin/python3
"""A stand-in for systemd-logind on the (stand-in) system bus, for the end-to-end tests
on Plasma's lock screen. Plasma's screen locker (in ksmserver) has no unlock of its own
on D-Bus but obeys logind's Unlock signal for its session, which authentication (which
cannot succeed headless) would otherwise bring: this stand-in owns
org.freedesktop.login1, hands out one session (whatever id is asked for) and emits that
session's Unlock when its own method org.zelvo.test.LoginManager.Unlock is called, as
`loginctl unlock-session` makes logind do. Inhibit gives a descriptor that is never
waited on; SetLockedHint is written down and, as logind does, told in the session's
PropertiesChanged (the program follows it too). Prints "ready" once it owns the name,
and one line for each call after that. Run with Debian's python3 (python3-dbus,
python3-gi)."""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
TEST = "org.zelvo.test.LoginManager"
SESSION_PATH = "/org/freedesktop/login1/session/zelvo"


def say(line):
    print(line, flush=True)


class Session(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SESSION_PATH)
        self.locked_hint = False

    def properties(self):
        return {
            "Id": dbus.String("zelvo"),
            "Active": dbus.Boolean(True),
            "LockedHint": dbus.Boolean(self.locked_hint),
            "Type": dbus.String("x11"),
            "Class": dbus.String("user"),
            "State": dbus.String("active"),
        }

    @dbus.service.method(SESSION, in_signature="b", out_signature="")
    def SetLockedHint(self, locked):
        self.locked_hint = bool(locked)
        say("SetLockedHint %s" % ("true" if locked else "false"))
        # As logind does: whoever follows the session's lock hears of it.
        self.PropertiesChanged(SESSION, {"LockedHint": dbus.Boolean(self.locked_hint)}, [])

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(SESSION, signature="")
    def Lock(self):
        pass

    @dbus.service.signal(SESSION, signature="")
    def Unlock(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.properties()
        if interface == SESSION and name in values:
            return values[name]
        raise dbus.exceptions.DBusException(
            "no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == SESSION else {}


class Manager(dbus.service.Object):
    def __init__(self, bus, session):
        super().__init__(bus, "/org/freedesktop/login1")
        self.session = session
        self.inhibitors = []

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        say("GetSession %s" % session_id)
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        say("GetSessionByPID %d" % pid)
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        say("Inhibit %s %s" % (what, mode))
        # The caller's end is its inhibitor; this end is kept so that it stays open.
        ours, theirs = os.pipe()
        self.inhibitors.append(ours)
        descriptor = dbus.types.UnixFd(theirs)
        os.close(theirs)
        return descriptor

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, sleeping):
        pass

    @dbus.service.method(TEST, in_signature="", out_signature="")
    def Unlock(self):
        say("Unlock")
        self.session.Unlock()


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    session = Session(bus)
    Manager(bus, session)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    say("ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
