#!/bin/bash
# The program started where there is no display to reach: with nothing set, with a
# DISPLAY that nobody serves, in a Wayland session without XWayland, and with X11 chosen
# but absent. Each time it writes one line on stderr that says what is missing and that
# Zelvo runs inside a desktop session, and ends with status 69, not with an abort (which
# would leave a core dump and count as a crash to a service manager).
#
#   bash no_display.sh ZELVO
source "$(dirname "$0")/../lib/desktop.sh"

ZELVO=${1:?usage: $0 ZELVO}
[ -x "$ZELVO" ] || fail "$ZELVO is not a program"
TMP=$(mktemp -d /tmp/zelvo-no-display.XXXXXX) || exit 1
at_exit 'rm -rf "$TMP"'
mkdir -m 700 "$TMP/run"

unserved=$(unserved_display) || fail "every display number from 700 to 999 is served"

# Runs the program with only the given variables besides a bare environment, as a
# session manager or an SSH login would start it; leaves STATUS and ERR.
run_zelvo() {
  (cd "$TMP" && ulimit -c unlimited 2>/dev/null
    exec timeout -s KILL 30 env -i PATH="$PATH" HOME="$TMP" XDG_RUNTIME_DIR="$TMP/run" \
      LC_ALL=C.UTF-8 "$@" "$ZELVO" >"$TMP/out" 2>"$TMP/err")
  STATUS=$?
  ERR=$(cat "$TMP/err")
}

# name | variables | what the line must say
cases=(
  "nothing set||no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
  "a display nobody serves|DISPLAY=$unserved|cannot connect to the X display \"$unserved\" (DISPLAY)"
  "Wayland without XWayland|WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland|no X display: only WAYLAND_DISPLAY is set"
  "X11 chosen, no display|QT_QPA_PLATFORM=xcb|no X display: DISPLAY is not set"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name variables expected <<<"$row"
  step "$name"
  # shellcheck disable=SC2086 # the variables are words of their own
  run_zelvo $variables
  echo "status $STATUS; stderr: $ERR"
  expect "$name: status $STATUS, not 69" [ "$STATUS" -eq 69 ]
  expect "$name: stderr is not one line" [ "$(wc -l <"$TMP/err")" -eq 1 ]
  expect "$name: the line does not say '$expected'" grep -qF -- "$expected" "$TMP/err"
  expect "$name: the line does not end with the advice" \
    grep -qx 'zelvo: .*\. Zelvo runs inside a desktop session\.' "$TMP/err"
  expect "$name: Qt's own words are there" eval '! grep -q "Reinstalling\|qt.qpa" "$TMP/err"'
  expect "$name: something was written on stdout" [ ! -s "$TMP/out" ]
  # Only a program killed by a signal leaves a core; the status shows there was none.
  expect "$name: a core was left" eval '! ls "$TMP"/core* >/dev/null 2>&1'
done
finish
