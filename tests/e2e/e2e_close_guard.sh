#!/bin/bash
# The window manager's close in the alarm window's first second is ignored: Alt+F4 typed
# (real keys, XTEST) as the window comes up, meant for another window, leaves the program
# running and the window up; the same keys a second and a half later end the program,
# exit code 0. Run under a window manager that binds Alt+F4 to closing the active window,
# DESKTOP_WM (openbox unless set; xfwm4 does too).
DESKTOP_WM=${DESKTOP_WM:-openbox}
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_on_window_manager "$@"

# Looks as often as it can for the alarm window to be up and active: the window manager
# closes the active window on Alt+F4.
_alarm_window_active() {
  local deadline=$((SECONDS + 1))
  while ((SECONDS <= deadline)); do
    WINDOW=$(visible_windows "$ALARM_TITLE" "$RECEIVER_PID" | head -n 1)
    [ -n "$WINDOW" ] && [ "$(active_window)" = "$WINDOW" ] && return 0
  done
  return 1
}

step "Alt+F4 as the alarm window comes up"
send_alarm --local "Sala 1" "$RX_ADDR" "Alt+F4 ao chegar"
wait_until 30 _alarm_window_active || fail "the alarm window never came up active"
UP_AT=$(epoch_now)
xdotool key alt+F4 || fail "could not type Alt+F4"
echo "Alt+F4 typed $(calc "$(epoch_now) - $UP_AT") s after the window was seen up and active"
sleep 1
zelvo_running "$RECEIVER_PID" || fail "Alt+F4 in the window's first second ended the program"
alarm_window_visible "$RECEIVER_PID" || fail "Alt+F4 in the window's first second took the window away"
echo "ok: the program runs on and the window stays"

step "Alt+F4 a second and a half after it came up"
check "the alarm window lost the focus" wait_until 10 _alarm_window_active
wait_until 10 epoch_reached "$(calc "$UP_AT + 1.5")"
xdotool key alt+F4 || fail "could not type Alt+F4"
zelvo_check_exit_zero "$RECEIVER_PID" "Alt+F4 after the first second"
echo "ok: the program ended with exit code 0"
zelvo_check_stderr "$RECEIVER_PID"
finish
