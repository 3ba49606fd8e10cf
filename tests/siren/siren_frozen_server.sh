#!/bin/bash
# A sound server that hangs (stopped with SIGSTOP) during an alarm. Qt's backend waits
# for the server's answers on the thread that calls it: here that is the audio thread,
# never the UI thread. Alarms and "Silenciar" go on being taken at once, and the program
# still ends when asked, without crashing. Once the server runs again, so does the siren.
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

sound_server_start
driver_start -
drive play
sleep 1
sound_server_freeze
for action in stop play stop play; do
  drive "$action"   # fails the test unless done within 10 s
  sleep 0.3
done
sleep 1
sound_server_thaw
rec=$SOUND_DIR/thawed.wav
sound_record_start "$rec"
sleep 2
drive stop
sleep 0.3
sound_record_stop
measure --to "$(event_rec stop)" "$rec"
expect_number "siren heard after the server runs again" "${SIREN[onset]}" -ge 0
expect_number "share of the time with sound" "${SIREN[audible]}" -ge 0.90

step "the program ends while the server hangs"
drive play
sleep 0.5
sound_server_freeze
echo quit >&3
driver_wait 15
grep -q '^quit ' "$DRIVER_LOG" || fail "the driver did not quit"
expect_number "longest stall of the UI thread, the server hanging twice (ms)" "$(max_ui_stall)" -le 1000
sound_server_thaw
finish
