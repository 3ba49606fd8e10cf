#!/bin/bash
# "Fechar" puts the alarm away: the window is unmapped and the tray icon is back. The
# next alarm brings the window back.
source "$(dirname "$0")/bench.sh"
bench_begin "$@"

start_receiver_with_tray

for round in 1 2; do
  step "alarm $round"
  send_from tx --tries 3 --timeout 2 --local "Sala $round" "$RX_ADDR" "alarme $round"
  [ "$SEND_STATUS" -eq 0 ] || fail "alarm $round was not acknowledged: $SEND_ERR"
  window=$(wait_alarm_window "$receiver") || fail "no alarm window for alarm $round"

  step "Fechar closes alarm $round"
  check "could not click Fechar" alarm_click_fechar "$window"
  check "the alarm window stayed after Fechar" wait_until 30 eval '! alarm_window_visible "$receiver"'
  check "the tray icon did not come back" wait_zelvo_tray_icons "$receiver" 1
  check "Fechar ended the program" zelvo_running "$receiver"
done
zelvo_check_stderr "$receiver"
pass
