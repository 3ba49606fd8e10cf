#!/bin/bash
# The listener stops for good without a service manager (its wait on the socket fails:
# strace makes recvmsg() return EBADF, see zelvo_break_listener): nobody would start the
# program again, so it says so in the error box and runs on, deaf. Alarms sent then go
# unacknowledged; dismissed, the box leaves the program running with its tray icon;
# SIGTERM ends it with 0, also while the box is up.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

# Starts a copy in rx, waits until it listens, and breaks its listener; leaves its
# process id in PID and its error box's window id in BOX.
start_and_break() {
  zelvo_start rx
  PID=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$PID" 1
  check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
  send_alarm "$RX_ADDR" "antes"
  window=$(wait_alarm_window "$PID") || fail "no alarm window"
  check "could not close the alarm" alarm_close_all "$window" "$PID"
  check "the listener's wait could not be made to fail" zelvo_break_listener "$PID"
  BOX=$(wait_error_box "$PID") || fail "no error box after the listener stopped"
}

step "the listener stops: the box says why, and alarms go unanswered"
start_and_break
if desktop_can_read_text; then
  text=$(error_box_text "$BOX") || fail "no text could be read in the error box"
  echo "the box says: $text"
  [[ $text == *"Socket Error # 9"* && $text == *"Bad file descriptor"* ]] ||
    fail "the box does not give the listener's error"
else
  echo "NOTE: the box's text was not checked: no OCR (tesseract) on this machine"
fi
send_from tx --tries 1 --timeout 1 "$RX_ADDR" "depois"
[ "$SEND_STATUS" -ne 0 ] || fail "an alarm was acknowledged after the listener stopped"

step "dismissed, the box leaves the program running; SIGTERM ends it with 0"
check "could not type into the error box" window_keys "$BOX" Return
check "the box stayed after Return" wait_no_window "$ERROR_BOX_TITLE" "$PID" 10
sleep 1
check "the program ended with its box" zelvo_running "$PID"
check "the tray icon went" wait_zelvo_tray_icons "$PID" 1
kill -TERM "$PID"
zelvo_check_exit_zero "$PID" "SIGTERM"
zelvo_check_stderr "$PID"

step "SIGTERM with the box up ends it with 0"
start_and_break
kill -TERM "$PID"
zelvo_check_exit_zero "$PID" "SIGTERM with the listener's box up"
[ -z "$(visible_windows "$ERROR_BOX_TITLE" "$PID")" ] || fail "the error box stayed"
zelvo_check_stderr "$PID"
finish
