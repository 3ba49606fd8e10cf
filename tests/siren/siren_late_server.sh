#!/bin/bash
# No sound server when the program starts; one starts later.
#
# Qt's PulseAudio backend connects once per process and gives up for good when that
# first attempt finds no server. Alarms before the server appears must neither block nor
# break anything, and the siren must still be heard once it has appeared:
#   1. alarms while there is no server, silenced; a server starts; the next alarm is
#      heard at once;
#   2. an alarm while there is no server, still on when a server starts: the siren
#      starts by itself.
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

step "1. alarms before the server, then an alarm after it"
driver_start -
drive play
sleep 0.5
drive play
sleep 1
drive stop
sound_server_start
rec=$SOUND_DIR/late-1.wav
sound_record_start "$rec"
drive play
sleep 3
driver_stop_and_finish
expect_number "longest stall of the UI thread (ms)" "$(max_ui_stall)" -le 1000

play=$(event_rec play 3)
stop=$(event_rec stop 2)
check_siren_sounds "the alarm" "$play" 1.0 "$play" "$stop" "$rec"
sound_server_stop

step "2. an alarm on while the server starts"
driver_start -
drive play
sleep 2
sound_server_start
up=$(epoch_now)
rec=$SOUND_DIR/late-2.wav
sound_record_start "$rec"
sleep 4
driver_stop_and_finish
expect_number "longest stall of the UI thread (ms)" "$(max_ui_stall)" -le 1000

stop=$(event_rec stop)
# The recording starts half a second after the server was up; the siren may start
# before it.
check_siren_sounds "the server being up" "$(sound_rec_time "$up")" 2.0 "" "$stop" "$rec"
finish
