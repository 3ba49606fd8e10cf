#!/usr/bin/python3
"""A stand-in for a desktop's screen saver on the session bus, for the end-to-end tests:
org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver, whose Inhibit and UnInhibit
only write down who called them, one line each, to the file given:

    Inhibit COOKIE SENDER APPLICATION REASON
    UnInhibit COOKIE SENDER
    UnInhibit-unknown COOKIE SENDER      (a cookie it never gave out)

Run with Debian's python3, which has python3-dbus and python3-gi."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.log = log
        self.next_cookie = 1
        self.held = set()

    def write(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    @dbus.service.method(NAME, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, application, reason, sender=None):
        cookie = self.next_cookie
        self.next_cookie += 1
        self.held.add(cookie)
        self.write(f"Inhibit {cookie} {sender} {application} {reason}")
        return dbus.UInt32(cookie)

    @dbus.service.method(NAME, in_signature="u", out_signature="", sender_keyword="sender")
    def UnInhibit(self, cookie, sender=None):
        known = int(cookie) in self.held
        self.held.discard(int(cookie))
        self.write(f"UnInhibit{'' if known else '-unknown'} {int(cookie)} {sender}")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    with open(sys.argv[1], "a", encoding="utf-8") as log:
        # Kept in a variable: the object must live as long as the loop.
        service = ScreenSaver(bus, log)
        name = dbus.service.BusName(NAME, bus, do_not_queue=True)
        GLib.MainLoop().run()
        del service, name


if __name__ == "__main__":
    main()
