# shellcheck shell=bash
# A Wayland compositor with XWayland for end-to-end tests, headless: sway (with swaybar
# and its D-Bus notification area, configuration in ../desktops/sway/config) or GNOME's
# mutter. Both refuse to run as root, and their XWayland lets only the compositor's
# user open the X display, so the compositor, its session bus and every program shown
# on it run as an unprivileged user (nobody); AS_USER is the command prefix for that.
# The program itself is started on XWAYLAND_DISPLAY through wayland_user_program.
#
# Source after e2e.sh; call wayland_begin KIND "$@" instead of e2e_begin: it skips
# the test where the compositor cannot be had, makes the namespaces and starts the
# compositor (no Xvfb, no icewm).

# shellcheck source=panels.sh
source "$(dirname "${BASH_SOURCE[0]}")/panels.sh"

WAYLAND_UID=65534
WAYLAND_CONFIG_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../desktops" && pwd)

wayland_begin() {
  local kind=$1
  shift
  user_desktop_programs "$@"
  wayland_require "$kind"
  user_desktop_enter "$@"
  # Nothing of the test's own environment reaches the user's programs (AS_USER starts
  # from an empty one). The bench's X tools are not used here: only the user can open
  # the compositor's X display (fail's screenshot finds no display).
  DISPLAY=
  wayland_start "$kind" || fail "$kind did not come up"
  echo "$kind with XWayland on $XWAYLAND_DISPLAY; test files in $TEST_TMP"
  # The program itself, as the user, on the compositor's X display.
  ZELVO=$(wayland_user_program "$ZELVO")
}

# Takes the test's arguments ZELVO ZELVO_SEND, made absolute: the test moves to a
# directory of its own.
user_desktop_programs() {
  [ -x "${1:-}" ] && [ -x "${2:-}" ] || { echo "usage: $0 ZELVO ZELVO_SEND" >&2; exit 2; }
  ZELVO=$(realpath "$1")
  ZELVO_SEND=$(realpath "$2")
}

# Makes sure namespaces can be had (or skips the test), makes the test's own directory
# and moves there: everything the user runs starts in a directory the user may enter
# (CTest's working directory is in the checkout, which the user may not).
user_desktop_enter() {
  netns_require "$@"
  test_tmp_init
  sweep_leftovers
  cd "$TEST_TMP" || fail "cannot enter $TEST_TMP"
}

# Skips the test (exit 77) unless the compositor KIND, XWayland and what drives them
# are installed.
wayland_require() {
  local program
  for program in "$1" Xwayland setpriv dbus-daemon busctl; do
    command -v "$program" >/dev/null || {
      echo "SKIPPED: $program is not installed (scripts/install-deps.sh test installs it)"
      exit 77
    }
  done
  [ "$1" != sway ] || command -v swaymsg >/dev/null || { echo "SKIPPED: swaymsg is not installed"; exit 77; }
}

# The user's private directories, under the test's own; the test's directory lets the
# user through to them.
_wayland_dirs() {
  WAYLAND_DIR=$TEST_TMP/wayland
  mkdir -p "$WAYLAND_DIR/home/.config" "$WAYLAND_DIR/runtime"
  chmod 711 "$TEST_TMP"
  chown -R "$WAYLAND_UID:$WAYLAND_UID" "$WAYLAND_DIR"
  chmod 700 "$WAYLAND_DIR/runtime"
  AS_USER=(setpriv --reuid="$WAYLAND_UID" --regid="$WAYLAND_UID" --clear-groups
    env -i PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 LANG=C.UTF-8
    HOME="$WAYLAND_DIR/home" XDG_RUNTIME_DIR="$WAYLAND_DIR/runtime"
    XDG_CONFIG_HOME="$WAYLAND_DIR/home/.config" XDG_CACHE_HOME="$WAYLAND_DIR/home/.cache"
    XDG_DATA_HOME="$WAYLAND_DIR/home/.local/share"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$WAYLAND_DIR/runtime/bus"
    PULSE_SERVER="unix:$WAYLAND_DIR/no-sound-server")
  SNI_AS_USER=("${AS_USER[@]}")
  # Runs once the desktop is gone.
  at_exit _wayland_leftovers_stop
}

# Ends what the user's session leaves running once the desktop is gone (programs its bus
# started, such as Plasma's plasma_waitforname; mutter's session program): the user's
# processes whose home is this test's.
_wayland_leftovers_stop() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$(stat -c %u "/proc/$pid" 2>/dev/null)" = "$WAYLAND_UID" ] || continue
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "HOME=$WAYLAND_DIR/home" && kill "$pid" 2>/dev/null
  done
  return 0
}

# Starts the user's session bus and the compositor KIND (sway or mutter), waits for its
# XWayland and sets XWAYLAND_DISPLAY.
wayland_start() {
  local kind=$1
  _wayland_dirs
  wayland_bus_start || return 1
  case $kind in
    sway) _wayland_start_sway ;;
    mutter) _wayland_start_mutter ;;
  esac
}

_wayland_start_sway() {
  cp "$WAYLAND_CONFIG_DIR/sway/config" "$WAYLAND_DIR/sway.conf"
  "${AS_USER[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$WAYLAND_DIR/sway.conf" >"$TEST_TMP/sway.log" 2>&1 &
  WAYLAND_PID=$!
  track_pid "$WAYLAND_PID" sway
  at_exit "_desktop_stop_pid $WAYLAND_PID"
  wait_until 30 _sway_socket_found || { echo "sway did not come up; its log:" >&2; cat "$TEST_TMP/sway.log" >&2; return 1; }
  # XWayland starts when the first X client comes; sway knows its display from the start.
  rm -f "$WAYLAND_DIR/runtime/display"
  swaymsg_as_user exec "echo \$DISPLAY >$WAYLAND_DIR/runtime/display" >/dev/null || return 1
  wait_until 15 test -s "$WAYLAND_DIR/runtime/display" || { echo "sway told no X display" >&2; return 1; }
  XWAYLAND_DISPLAY=$(cat "$WAYLAND_DIR/runtime/display")
  # swaybar's notification area: its watcher and host on the user's bus.
  wait_until 30 sni_host_registered || { echo "swaybar's notification area did not come up" >&2; return 1; }
}

# The user's session bus, at the address AS_USER gives; WAYLAND_BUS_PID is its process.
wayland_bus_start() {
  "${AS_USER[@]}" dbus-daemon --session --address="unix:path=$WAYLAND_DIR/runtime/bus" --nofork --nopidfile \
    >"$TEST_TMP/dbus.log" 2>&1 &
  WAYLAND_BUS_PID=$!
  track_pid "$WAYLAND_BUS_PID" dbus-daemon
  at_exit "_desktop_stop_pid $WAYLAND_BUS_PID"
  wait_until 15 test -S "$WAYLAND_DIR/runtime/bus" || { echo "no session bus" >&2; return 1; }
}

# Writes what is asked of org.freedesktop.Notifications on the user's session bus to
# FILE, whichever desktop's service answers there; NOTIFICATIONS_LOG names it for the
# readers below.
notifications_monitor() {
  NOTIFICATIONS_LOG=$1
  "${AS_USER[@]}" dbus-monitor --session "interface='org.freedesktop.Notifications'" >"$1" 2>&1 &
  local pid=$!
  track_pid "$pid" dbus-monitor
  at_exit "_desktop_stop_pid $pid"
}

# How many calls of METHOD were made to the name org.freedesktop.Notifications: the
# program's (a service passes them on by its unique name).
calls_to_notifications() {
  grep -c "destination=org.freedesktop.Notifications .*member=$1\$" "$NOTIFICATIONS_LOG"
}

# Whether some notification was sent and every one sent was closed.
every_notification_closed() {
  local sent
  sent=$(calls_to_notifications Notify)
  [ "$sent" -gt 0 ] && [ "$(calls_to_notifications CloseNotification)" -eq "$sent" ]
}

# GNOME Shell and kwin_wayland open the system bus (because /run/systemd/seats exists);
# the shell dies without one. A bus of the user's own stands in for it, with nothing on
# it, at the address DBUS_SYSTEM_BUS_ADDRESS gives in AS_USER.
wayland_system_bus_start() {
  "${AS_USER[@]}" dbus-daemon --config-file=/usr/share/dbus-1/session.conf \
    --address="unix:path=$WAYLAND_DIR/runtime/system-bus" --nofork --nopidfile >"$TEST_TMP/system-bus.log" 2>&1 &
  WAYLAND_SYSTEM_BUS_PID=$!
  track_pid "$WAYLAND_SYSTEM_BUS_PID" dbus-daemon
  at_exit "_desktop_stop_pid $WAYLAND_SYSTEM_BUS_PID"
  wait_until 15 test -S "$WAYLAND_DIR/runtime/system-bus"
}

_sway_socket_found() {
  SWAYSOCK=$(ls "$WAYLAND_DIR/runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -n "$SWAYSOCK" ]
}

swaymsg_as_user() {
  "${AS_USER[@]}" SWAYSOCK="$SWAYSOCK" swaymsg "$@"
}

# mutter, headless with one virtual monitor, as a Wayland compositor with XWayland. It
# has no IPC to ask for its X display, but gives it, with the X authority file its
# XWayland wants, to the session program it starts: a shell that writes them down.
_wayland_start_mutter() {
  local found=$WAYLAND_DIR/runtime/display
  rm -f "$found"
  "${AS_USER[@]}" XDG_SESSION_TYPE=wayland mutter --headless --wayland --virtual-monitor 1280x800 \
    -- sh -c 'printf "%s\n%s\n" "$DISPLAY" "$XAUTHORITY" >"$0.new" && mv "$0.new" "$0" && exec sleep infinity' "$found" \
    >"$TEST_TMP/mutter.log" 2>&1 &
  WAYLAND_PID=$!
  track_pid "$WAYLAND_PID" mutter
  at_exit "_desktop_stop_pid $WAYLAND_PID"
  wait_until 30 test -s "$found" || { echo "mutter did not come up; its log:" >&2; cat "$TEST_TMP/mutter.log" >&2; return 1; }
  XWAYLAND_DISPLAY=$(sed -n 1p "$found")
  AS_USER+=(XAUTHORITY="$(sed -n 2p "$found")")
  wait_until 30 as_user_on_x xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 ||
    { echo "mutter's XWayland did not come up; its log:" >&2; cat "$TEST_TMP/mutter.log" >&2; return 1; }
}

# Starts PROGRAM with ARGUMENTS as the user, its output in $TEST_TMP/PROGRAM.log (the
# arguments may begin with VARIABLE=VALUE settings for it); USER_PROGRAM_PID is its
# process. Start from a directory the user may enter, as wayland_begin does.
user_program_start() {
  local program=$1
  shift
  "${AS_USER[@]}" "$@" >"$TEST_TMP/$program.log" 2>&1 &
  USER_PROGRAM_PID=$!
  track_pid "$USER_PROGRAM_PID" "$program"
  at_exit "_desktop_stop_pid $USER_PROGRAM_PID"
}

# Xvfb for a whole desktop run as the user on X11 (GNOME Shell, KDE Plasma): the test's
# own X tools work there as with the other window managers, and the user's programs go
# to the display the starters here name (XWAYLAND_DISPLAY), Xvfb's. Call after
# _wayland_dirs.
user_xvfb_start() {
  _desktop_start_x "$TEST_TMP" || return 1
  _desktop_environment "$TEST_TMP"
  at_failure _e2e_keep_evidence
  XWAYLAND_DISPLAY=$DISPLAY
  AS_USER+=(DISPLAY="$DISPLAY")
}

# Runs COMMAND as the user, on the compositor's X display.
as_user_on_x() {
  "${AS_USER[@]}" DISPLAY="$XWAYLAND_DISPLAY" "$@"
}

# A script that starts the program as the user on the X display, for zelvo_start
# (which runs it inside the receiver's namespace). The user may not be able to enter
# the checkout (a home directory is 0700 on Debian 12): the program runs from a copy
# in the user's own directory, and starts there.
wayland_user_program() {
  local wrapper=$TEST_TMP/zelvo-as-user copy
  copy=$(as_user_copy "$1")
  {
    echo '#!/bin/sh'
    printf 'cd %q || exit 1\n' "$WAYLAND_DIR/home"
    printf 'exec'
    printf ' %q' "${AS_USER[@]}" DISPLAY="$XWAYLAND_DISPLAY" "$copy"
    echo
  } >"$wrapper"
  chmod 755 "$wrapper"
  printf '%s\n' "$wrapper"
}

# Copies PROGRAM into the user's directory, where the user may run it wherever the
# checkout is; prints the copy's path.
as_user_copy() {
  local copy
  copy=$WAYLAND_DIR/bin/$(basename "$1")
  install -D -m 755 "$1" "$copy" || fail "could not copy $1 for the user"
  printf '%s\n' "$copy"
}
