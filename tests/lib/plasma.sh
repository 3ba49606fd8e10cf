# shellcheck shell=bash
# KDE Plasma 5.27 for end-to-end tests: kwin (window manager), kded5 (which runs the
# StatusNotifierWatcher) and plasmashell (the panel with its notification area, along
# the bottom of the screen). As on a workstation, the desktop, its session bus and every
# program shown on it run as one unprivileged user (nobody, see wayland.sh's AS_USER).
#
# Source after e2e.sh; call plasma_begin "$@" (the X11 session: kwin_x11 on Xvfb) or
# plasma_wayland_begin "$@" (the Wayland session: kwin_wayland with Xwayland) instead of
# e2e_begin: it skips the test where Plasma cannot be had, makes the namespaces, starts
# the desktop and sets ZELVO to a starter of the program as the user. A function named in
# PLASMA_BEFORE_DESKTOP runs once the X server and the session bus are up, before kwin.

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
  if [ -n "${PLASMA_BEFORE_DESKTOP:-}" ]; then "$PLASMA_BEFORE_DESKTOP" || fail "$PLASMA_BEFORE_DESKTOP failed"; fi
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

# --- The Wayland session ------------------------------------------------------------------

# kwin_wayland draws the session into a window of an Xvfb of the test's own (its X11
# back end, --x11-display), which fills that Xvfb's screen: screenshots and real pointer
# input (xdotool) go there, on PLASMA_SCREEN. The program, as under any Wayland session,
# runs on kwin's Xwayland; DISPLAY (and XAUTHORITY) point the test's X tools there, where
# the program's windows, their properties and the window manager's (kwin's) are.
plasma_wayland_begin() {
  user_desktop_programs "$@"
  local program
  for program in Xvfb kwin_wayland kwin_wayland_wrapper Xwayland kded5 plasmashell setpriv dbus-daemon busctl qdbus; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps.sh test installs it)"
  done
  user_desktop_enter "$@"
  _wayland_dirs
  AS_USER+=(KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WAYLAND_DIR/runtime/system-bus")
  _desktop_start_x "$TEST_TMP" || fail "no X server could be started"
  _desktop_environment "$TEST_TMP"
  at_failure _e2e_keep_evidence
  PLASMA_SCREEN=$DISPLAY
  wayland_bus_start || fail "no session bus"
  wayland_system_bus_start || fail "no stand-in system bus"
  _plasma_kwin_wayland_start || fail "kwin_wayland did not come up"
  user_program_start kded5 QT_QPA_PLATFORM=wayland kded5
  user_program_start plasmashell QT_QPA_PLATFORM=wayland QT_QUICK_BACKEND=software plasmashell
  wait_until 90 sni_host_registered || { cat "$TEST_TMP/kded5.log" "$TEST_TMP/plasmashell.log" >&2; fail "Plasma's notification area did not come up"; }
  # Up with its panel, which kwin leaves out of the work area.
  wait_until 60 _plasma_panel_reserved || fail "Plasma's panel did not take its place"
  echo "KDE Plasma (Wayland) drawn on $PLASMA_SCREEN, Xwayland on $XWAYLAND_DISPLAY; test files in $TEST_TMP"
  ZELVO=$(wayland_user_program "$ZELVO") || fail "could not copy the program for the user"
}

# The installed kwin_wayland carries a file capability (cap_sys_resource) that these
# machines' bounding set lacks, and exec fails; a plain copy first on the user's PATH is
# what kwin_wayland_wrapper runs (by name). The wrapper gives Xwayland its authority file
# and starts the session script once Xwayland is up: it writes the displays down.
_plasma_kwin_wayland_start() {
  local found=$WAYLAND_DIR/runtime/display script=$WAYLAND_DIR/bin/session-up
  install -D -m 755 "$(command -v kwin_wayland)" "$WAYLAND_DIR/bin/kwin_wayland" || return 1
  printf '#!/bin/sh\nprintf "%%s\\n%%s\\n%%s\\n" "$DISPLAY" "$XAUTHORITY" "$WAYLAND_DISPLAY" >%q.new && mv %q.new %q\n' \
    "$found" "$found" "$found" >"$script"
  chmod 755 "$script"
  mkdir -p "$WAYLAND_DIR/home/.config"
  # Four virtual desktops, as a workstation's Plasma often has.
  printf '[Desktops]\nNumber=4\nRows=1\n' >"$WAYLAND_DIR/home/.config/kwinrc"
  chown -R "$WAYLAND_UID:$WAYLAND_UID" "$WAYLAND_DIR/bin" "$WAYLAND_DIR/home/.config"
  AS_USER+=(PATH="$WAYLAND_DIR/bin:/usr/local/bin:/usr/bin:/bin")
  # Scripts' print() goes to its log only with its debug messages on.
  user_program_start kwin_wayland DISPLAY="$PLASMA_SCREEN" KWIN_COMPOSE=Q QT_LOGGING_RULES=kwin_scripting.debug=true kwin_wayland_wrapper \
    --x11-display "$PLASMA_SCREEN" --xwayland --width 1280 --height 800 --no-lockscreen "$script"
  wait_until 60 test -s "$found" || { cat "$TEST_TMP/kwin_wayland.log" >&2; return 1; }
  XWAYLAND_DISPLAY=$(sed -n 1p "$found")
  AS_USER+=(XAUTHORITY="$(sed -n 2p "$found")" WAYLAND_DISPLAY="$(sed -n 3p "$found")")
  export DISPLAY=$XWAYLAND_DISPLAY XAUTHORITY
  XAUTHORITY=$(sed -n 2p "$found")
  wait_until 30 _plasma_wm_up || { cat "$TEST_TMP/kwin_wayland.log" >&2; return 1; }
}

_plasma_panel_reserved() {
  local height
  read -r _ _ _ height < <(desktop_workarea) && [ -n "$height" ] && ((height < 800))
}

# Runs COMMAND on the screen kwin draws (screenshots, real pointer input).
on_plasma_screen() {
  DISPLAY=$PLASMA_SCREEN XAUTHORITY= "$@"
}

# Runs the kwin script SCRIPT (JavaScript, kwin's scripting API), in which out(TEXT)
# prints a line; prints those lines. print() lands in kwin's log, where each run's lines
# are told apart by its name.
kwin_script() {
  local name file
  name=zelvo$RANDOM$RANDOM
  file=$WAYLAND_DIR/$name.js
  printf 'function out(text) { print("%s " + text); }\n%s\n' "$name" "$1" >"$file"
  chmod 644 "$file"
  "${AS_USER[@]}" qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript "$file" "$name" >/dev/null &&
    "${AS_USER[@]}" qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null || return 1
  wait_until 5 grep -q "$name " "$TEST_TMP/kwin_wayland.log"
  "${AS_USER[@]}" qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript "$name" >/dev/null
  grep -o "$name .*" "$TEST_TMP/kwin_wayland.log" | sed "s/^$name //"
}
