#!/bin/bash
# The sound server goes away and comes back.
#
# Qt's backend retries a lost connection once, three seconds later, and gives up for
# good if no server answers then; the player holds that retry back until a server
# answers. Every time here is longer than three seconds:
#   0. the server dies after the player has connected, before the first alarm (no
#      stream is open yet): the first alarm is heard at once;
#   1. the server dies during an alarm and is back five seconds later: the siren comes
#      back by itself, and still stops when silenced;
#   2. the server dies while all is quiet and is back five seconds later: the next
#      alarm is heard at once.
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

sound_server_start
driver_start -
sleep 1

step "0. the server dies before the first alarm"
sound_server_stop
sleep 5
sound_server_start
rec=$SOUND_DIR/restart-0.wav
sound_record_start "$rec"
drive play
sleep 2
drive stop
sleep 0.5
sound_record_stop
check_siren_sounds "the first alarm" "$(event_rec play 1)" 1.0 "$(event_rec play 1)" "$(event_rec stop 1)" "$rec"

drive play
sleep 1.5

step "1. the server dies during an alarm"
sound_server_stop
sleep 5
sound_server_start
up=$(epoch_now)
rec=$SOUND_DIR/restart-1.wav
sound_record_start "$rec"
sleep 4
drive stop
sleep 1
sound_record_stop
stop=$(event_rec stop)
check_siren_sounds "the server being up" "$(sound_rec_time "$up")" 2.0 "" "$stop" "$rec"
measure --from "$stop" "$rec"
expect_number "sound after the stop until (s after it)" "$(awk -v a="${SIREN[last_sound]}" -v b="$stop" 'BEGIN { print (a < 0 ? 0 : a - b) }')" -le 0.200

step "2. the server dies while all is quiet"
sound_server_stop
sleep 5
sound_server_start
rec=$SOUND_DIR/restart-2.wav
sound_record_start "$rec"
drive play
sleep 3
driver_stop_and_finish
play=$(event_rec play)
stop=$(event_rec stop)
check_siren_sounds "the alarm" "$play" 1.0 "$play" "$stop" "$rec"

expect_number "longest stall of the UI thread (ms)" "$(max_ui_stall)" -le 1000
finish
