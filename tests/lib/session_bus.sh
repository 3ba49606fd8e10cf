# shellcheck shell=bash
# A private D-Bus session bus for end-to-end tests, on a path socket so that programs
# started inside a network namespace reach it too. Call session_bus_start after
# desktop_start: the desktop has already pointed HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME
# and XDG_RUNTIME_DIR at private directories, and services the bus starts inherit them
# (otherwise they would write into the real home). Programs started afterwards find the
# bus through DBUS_SESSION_BUS_ADDRESS.

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Starts the bus and exports DBUS_SESSION_BUS_ADDRESS; SESSION_BUS_PID is its process.
session_bus_start() {
  local socket=$TEST_TMP/session-bus
  dbus-daemon --session --address="unix:path=$socket" --nofork --nopidfile \
    >"$TEST_TMP/dbus.log" 2>&1 &
  SESSION_BUS_PID=$!
  track_pid "$SESSION_BUS_PID" dbus-daemon
  at_exit "_desktop_stop_pid $SESSION_BUS_PID"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$socket
  wait_until 15 session_bus_up || { echo "session bus: no answer; its log:" >&2; cat "$TEST_TMP/dbus.log" >&2; return 1; }
}

session_bus_up() {
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1
}

# Whether NAME (a well-known bus name) has an owner on the session bus.
session_bus_has_owner() {
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null |
    grep -q 'boolean true'
}
