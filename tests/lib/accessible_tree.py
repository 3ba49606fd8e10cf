#!/usr/bin/python3
# Prints the accessible tree of process PID's windows as screen readers see it on the
# accessibility bus:
#
#   accessible_tree.py PID
#
# one line per object, "ROLE | NAME | STATES" (states: showing, visible, focused,
# active), indented by two spaces per level. Exits 1 when process PID is not on the bus.
import sys

import pyatspi

WATCHED = [
    ("showing", pyatspi.STATE_SHOWING),
    ("visible", pyatspi.STATE_VISIBLE),
    ("focused", pyatspi.STATE_FOCUSED),
    ("active", pyatspi.STATE_ACTIVE),
]


def show(node, depth):
    states = node.getState()
    held = [name for name, state in WATCHED if states.contains(state)]
    name = (node.name or "").replace("\n", " ")
    print("%s%s | %s | %s" % ("  " * depth, node.getRoleName(), name, ",".join(held)))
    for child in node:
        if child is not None:
            show(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            for window in app:
                show(window, 0)
            return 0
    return 1


sys.exit(main())
