#!/bin/bash
# SIGTERM, SIGINT and SIGHUP end the program cleanly: exit code 0 and its tray icon
# gone, also while the alarm window is up.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

for signal in TERM INT HUP; do
  step "SIG$signal while only the tray icon shows"
  zelvo_start rx
  pid=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$pid" 1
  check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
  kill -s "$signal" "$pid"
  zelvo_check_exit_zero "$pid" "SIG$signal"
  [ "$(zelvo_tray_icon_count "$pid")" -eq 0 ] || fail "SIG$signal: the tray icon stayed"
  zelvo_check_stderr "$pid"
  # The next copy needs the port; a clean exit gives it back.
  check "SIG$signal: the port stayed bound" wait_until 10 eval '! netns_udp_port_bound rx 4000'
done

step "SIGTERM while the alarm window is up"
zelvo_start rx
pid=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$pid" 1
send_alarm "$RX_ADDR" "alarm"
wait_alarm_window "$pid" >/dev/null || fail "no alarm window"
kill -TERM "$pid"
zelvo_check_exit_zero "$pid" "SIGTERM"
alarm_window_visible "$pid" && fail "the alarm window outlived the program"
[ "$(tray_icon_count "$TRAY_CLASS")" -eq 0 ] || fail "a tray icon stayed"
zelvo_check_stderr "$pid"
finish
