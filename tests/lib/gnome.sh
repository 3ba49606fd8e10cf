# shellcheck shell=bash
# GNOME Shell 43 for end-to-end tests, with Debian's AppIndicator extension as its
# notification area: on Xvfb as an X11 window manager ("x11"), or headless as a Wayland
# compositor with XWayland ("wayland"). As on a workstation, the shell, its session bus
# and every program shown on it run as one unprivileged user (nobody, see wayland.sh's
# AS_USER), and the session starts in the overview.
#
# Source after e2e.sh; call gnome_begin MODE "$@" instead of e2e_begin: it skips the
# test where GNOME Shell cannot be had, makes the namespaces, starts the shell and sets
# ZELVO to a starter of the program as the user on the shell's X display. A function
# named in GNOME_BEFORE_SHELL runs once the buses are up, before the shell starts. With
# GNOME_WITHOUT_TRAY set the AppIndicator extension stays off, as on a stock Debian 12
# GNOME: the shell has no notification area.

# shellcheck source=wayland.sh
source "$(dirname "${BASH_SOURCE[0]}")/wayland.sh"

GNOME_TRAY_EXTENSION=ubuntu-appindicators@ubuntu.com
# The top bar draws the icon at 95 % opacity over its black: its yellow is darker there.
ICON_YELLOW="242 194 2"

gnome_begin() {
  local mode=$1
  shift
  user_desktop_programs "$@"
  gnome_require "$mode"
  user_desktop_enter "$@"
  _wayland_dirs
  # GNOME's own session says so to the programs in it (Qt's platform theme follows it).
  AS_USER+=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WAYLAND_DIR/runtime/system-bus")
  wayland_bus_start || fail "no session bus"
  wayland_system_bus_start || fail "no stand-in system bus"
  # What the shell must find on the system bus as it starts (the lock's display manager).
  if [ -n "${GNOME_BEFORE_SHELL:-}" ]; then "$GNOME_BEFORE_SHELL" || fail "$GNOME_BEFORE_SHELL failed"; fi
  local extensions="['$GNOME_TRAY_EXTENSION']"
  [ -n "${GNOME_WITHOUT_TRAY:-}" ] && extensions="@as []"
  "${AS_USER[@]}" gsettings set org.gnome.shell enabled-extensions "$extensions" ||
    fail "could not set the shell's extensions"
  case $mode in
    x11) _gnome_start_x11 ;;
    wayland) _gnome_start_wayland ;;
  esac || fail "GNOME Shell ($mode) did not come up"
  echo "GNOME Shell $(gnome_shell_property ShellVersion) ($mode) on $XWAYLAND_DISPLAY; test files in $TEST_TMP"
  ZELVO=$(wayland_user_program "$ZELVO") || fail "could not copy the program for the user"
}

# Skips the test (exit 77) unless GNOME Shell in MODE, its AppIndicator extension and
# what drives them are installed.
gnome_require() {
  local program
  for program in gnome-shell gsettings setpriv dbus-daemon busctl; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps.sh test installs it)"
  done
  [ -d "/usr/share/gnome-shell/extensions/$GNOME_TRAY_EXTENSION" ] ||
    skip "the AppIndicator extension (gnome-shell-extension-appindicator) is not installed"
  if [ "$1" = x11 ]; then
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  else
    command -v Xwayland >/dev/null || skip "Xwayland is not installed"
  fi
}

# Xvfb, and the shell as its window manager and compositor.
_gnome_start_x11() {
  user_xvfb_start || return 1
  user_program_start gnome-shell XDG_SESSION_TYPE=x11 gnome-shell --x11 --replace --sm-disable
  _gnome_wait_up
}

# Headless, with one virtual monitor, as a Wayland compositor; the shell starts XWayland
# itself and tells its display and authority file only to its session: they are read
# off XWayland's command line.
_gnome_start_wayland() {
  DISPLAY=
  user_program_start gnome-shell XDG_SESSION_TYPE=wayland gnome-shell --headless --wayland \
    --virtual-monitor 1280x800 --sm-disable
  GNOME_SHELL_PID=$USER_PROGRAM_PID
  _gnome_wait_up || return 1
  wait_until 60 _gnome_xwayland_found || { echo "GNOME Shell started no XWayland" >&2; return 1; }
  AS_USER+=(XAUTHORITY="$GNOME_XAUTHORITY")
  # The test's own X tools (windows, clicks) work there too, with the shell's authority
  # file; the shell's own drawing is not on that display.
  export DISPLAY=$XWAYLAND_DISPLAY XAUTHORITY=$GNOME_XAUTHORITY
  wait_until 30 as_user_on_x xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 ||
    { echo "XWayland did not come up" >&2; return 1; }
}

# "Xwayland :N ... -auth FILE ..." among the shell's children: sets XWAYLAND_DISPLAY and
# GNOME_XAUTHORITY.
_gnome_xwayland_found() {
  local pid
  for pid in $(pgrep -P "$GNOME_SHELL_PID" -x Xwayland); do
    read -r -a words < <(tr '\0' ' ' <"/proc/$pid/cmdline")
    XWAYLAND_DISPLAY=${words[1]}
    while [ ${#words[@]} -gt 1 ] && [ "${words[0]}" != -auth ]; do words=("${words[@]:1}"); done
    GNOME_XAUTHORITY=${words[1]:-}
    [[ $XWAYLAND_DISPLAY = :* ]] && [ -n "$GNOME_XAUTHORITY" ] && return 0
  done
  return 1
}

_gnome_wait_up() {
  wait_until 60 eval '[ -n "$(gnome_shell_property ShellVersion)" ]' &&
    { [ -n "${GNOME_WITHOUT_TRAY:-}" ] || wait_until 30 sni_host_registered; } || {
    echo "GNOME Shell did not come up; its log:" >&2
    cat "$TEST_TMP/gnome-shell.log" >&2
    return 1
  }
}

# GNOME Shell's own notification service (a gjs program the session bus starts), started
# by its name: other installed packages claim org.freedesktop.Notifications too.
gnome_notification_service_start() {
  local owner
  command -v gjs >/dev/null || skip "gjs is not installed: GNOME Shell's notification service needs it"
  "${AS_USER[@]}" busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    StartServiceByName su org.gnome.Shell.Notifications 0 >/dev/null || return 1
  owner=$("${AS_USER[@]}" busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    GetConnectionUnixProcessID s org.freedesktop.Notifications | cut -d' ' -f2)
  grep -q org.gnome.Shell.Notifications "/proc/$owner/cmdline" || {
    echo "org.freedesktop.Notifications is not GNOME Shell's: $(tr '\0' ' ' <"/proc/$owner/cmdline")" >&2
    return 1
  }
}

# The value of property NAME of org.gnome.Shell (as busctl prints it, without its type:
# "true", "\"43.9\"").
gnome_shell_property() {
  "${AS_USER[@]}" busctl --user get-property org.gnome.Shell /org/gnome/Shell org.gnome.Shell "$1" 2>/dev/null |
    cut -d' ' -f2-
}

gnome_overview_active() {
  [ "$(gnome_shell_property OverviewActive)" = true ]
}
gnome_overview_left() {
  [ "$(gnome_shell_property OverviewActive)" = false ]
}

# The window that has the focus (_NET_ACTIVE_WINDOW), as a decimal id; 0 for none.
gnome_active_window() {
  as_user_on_x xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -n 1 | xargs printf '%d\n'
}

# --- What every test on GNOME does ---------------------------------------------------------

# The receiver and sender hosts, and the program started with the session while it is in
# the overview: fails the test unless its item registers with the AppIndicator extension
# and it listens, the overview still up. RECEIVER_PID is the program's process.
gnome_start_program_in_overview() {
  check "the session did not start in the overview" wait_until 30 gnome_overview_active
  netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "no item of the program registered with the AppIndicator extension" wait_until 60 sni_item_registered "$RECEIVER_PID"
  check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
  gnome_overview_active || fail "the overview was left before any alarm"
}

# An alarm with location LOCAL and message MESSAGE sent while the overview is up: fails
# the test unless the overview is left and the alarm window, at its full size, is the
# active window. ALARM_WINDOW is its id.
gnome_check_alarm_leaves_overview() {
  local sent w h
  sent=$(epoch_now)
  send_alarm --local "$1" "$RX_ADDR" "$2"
  ALARM_WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  check "the overview is still up" wait_until 30 gnome_overview_left
  echo "overview left $(calc "$(epoch_now) - $sent") s after the alarm was sent (or earlier)"
  wait_until 30 eval '[ "$(gnome_active_window)" = "$ALARM_WINDOW" ]' ||
    fail "the alarm window $ALARM_WINDOW is not active; _NET_ACTIVE_WINDOW is $(gnome_active_window)"
  echo "active $(calc "$(epoch_now) - $sent") s after the alarm was sent (or earlier)"
  read -r _ _ w h < <(window_geometry "$ALARM_WINDOW")
  [ "$w $h" = "$ALARM_CLIENT_SIZE" ] || fail "the alarm window is $w x $h"
}
