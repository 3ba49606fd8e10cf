#!/bin/bash
# "Fechar" puts the alarm away: the window is unmapped and the tray icon is back. The
# next alarm brings the window back.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

start_receiver_with_tray

for round in 1 2; do
  step "alarm $round"
  send_alarm --local "Sala $round" "$RX_ADDR" "alarme $round"
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for alarm $round"

  step "Fechar closes alarm $round"
  check "could not click Fechar" alarm_click_fechar "$window"
  check "the alarm window stayed after Fechar" wait_until 30 eval '! alarm_window_visible "$RECEIVER_PID"'
  check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1
  check "Fechar ended the program" zelvo_running "$RECEIVER_PID"
done
zelvo_check_stderr "$RECEIVER_PID"
finish
