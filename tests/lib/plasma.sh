# shellcheck shell=bash
# KDE Plasma 5.27 on Xvfb for end-to-end tests: kwin_x11 (window manager), kded5 (which
# runs the StatusNotifierWatcher) and plasmashell (the panel with its notification
# area, along the bottom of the screen). As on a workstation, the desktop, its session
# bus and every program shown on it run as one unprivileged user (nobody, see
# wayland.sh's AS_USER).
#
# Source after e2e.sh; call plasma_begin "$@" instead of e2e_begin: it skips the test
# where Plasma cannot be had, makes the namespaces, starts the desktop and sets ZELVO to
# a starter of the program as the user.

# shellcheck source=wayland.sh
source "$(dirname "${BASH_SOURCE[0]}")/wayland.sh"

# The panel's strip of the screen, where the icon is looked for (panels.sh).
PANEL_STRIP="1280x48+0+752"

plasma_begin() {
  user_desktop_programs "$@"
  local program
  for program in Xvfb kwin_x11 kded5 plasmashell setpriv dbus-daemon busctl; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps.sh test installs it)"
  done
  user_desktop_enter "$@"
  _wayland_dirs
  # In the bus's environment too: services it starts inherit it, and without
  # KDE_FULL_SESSION kded5 runs no StatusNotifierWatcher.
  AS_USER+=(QT_QPA_PLATFORM=xcb KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_CURRENT_DESKTOP=KDE
    XDG_SESSION_TYPE=x11)
  user_xvfb_start || fail "no X server could be started"
  wayland_bus_start || fail "no session bus"
  user_program_start kwin_x11 KWIN_COMPOSE=N kwin_x11 --replace
  wait_until 60 _plasma_wm_up || { cat "$TEST_TMP/kwin_x11.log" >&2; fail "kwin_x11 did not come up"; }
  user_program_start kded5 kded5
  user_program_start plasmashell QT_QUICK_BACKEND=software plasmashell
  wait_until 90 sni_host_registered || { cat "$TEST_TMP/kded5.log" "$TEST_TMP/plasmashell.log" >&2; fail "Plasma's notification area did not come up"; }
  echo "KDE Plasma on $DISPLAY; test files in $TEST_TMP"
  ZELVO=$(wayland_user_program "$ZELVO") || fail "could not copy the program for the user"
}

_plasma_wm_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
