#!/bin/bash
# The window manager's close on the alarm window (the title bar's close box) while the
# siren sounds ends the program: exit code 0, no tray icon left, and the siren falls
# silent on the recording.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_listening "$@"

step "an alarm"
alarm_with_siren

step "the window manager closes the window"
# Past the window's first second, in which the window ignores the window manager's close.
check "the window's first second did not end" alarm_input_guard_wait
closed=$(epoch_now)
check "could not ask the window manager to close the window" window_close "$ALARM_WINDOW"
zelvo_check_exit_zero "$RECEIVER_PID" "closing the alarm window"
echo "ok: the program ended $(calc "$(epoch_now) - $closed") s after the close request, with exit code 0"
alarm_window_visible "$RECEIVER_PID" && fail "the alarm window outlived the program"
[ "$(tray_icon_count "$TRAY_CLASS")" -eq 0 ] || fail "a tray icon stayed"
siren_check_sounding_until "$closed"
siren_measure_stop "$closed" 2
# The siren ends with the program, once the request has gone through the window manager
# and the program has shut down: a looser bound than for the buttons.
check_range "siren still heard after the close request (s)" "$SIREN_STOP_LATENCY" 0 1.0

zelvo_check_stderr "$RECEIVER_PID"
finish
