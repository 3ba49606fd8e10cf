# The sound server goes away and comes back.
#
# Qt's backend retries a lost connection once, three seconds later, and gives up for
# good if no server answers then; the player holds that retry back until a server
# answers. Both times here are longer than three seconds:
#   1. the server dies during an alarm and is back five seconds later: the siren comes
#      back by itself, and still stops when silenced;
#   2. the server dies while all is quiet and is back five seconds later: the next
#      alarm is heard at once.
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

sound_server_start
driver_start -
drive play
sleep 1.5

echo "--- 1. the server dies during an alarm"
sound_server_stop
sleep 5
sound_server_start
up=$(sound_now)
rec=$SOUND_DIR/restart-1.wav
sound_record_start "$rec"
sleep 4
drive stop
sleep 1
sound_record_stop
stop=$(event_rec stop)
measure --to "$stop" "$rec"
check "siren heard again" "$onset" -ge 0
check "time from the server being up to the siren (s)" "$(awk -v a="$onset" -v u="$(sound_rec_time "$up")" 'BEGIN { print a - u }')" -le 2.0
check "longest silence from then to the stop (s)" "$longest_silence" -le 0.200
check "share of that time with sound" "$audible" -ge 0.90
measure --from "$stop" "$rec"
check "sound after the stop until (s after it)" "$(awk -v a="$last_sound" -v b="$stop" 'BEGIN { print (a < 0 ? 0 : a - b) }')" -le 0.200

echo "--- 2. the server dies while all is quiet"
sound_server_stop
sleep 5
sound_server_start
rec=$SOUND_DIR/restart-2.wav
sound_record_start "$rec"
drive play
sleep 3
drive stop
sleep 0.5
drive quit
driver_wait
sound_record_stop
play=$(event_rec play)
stop=$(event_rec stop)
measure --from "$play" --to "$stop" "$rec"
check "siren heard after the alarm" "$onset" -ge 0
check "time from the alarm to the siren (s)" "$(awk -v a="$onset" -v b="$play" 'BEGIN { print a - b }')" -le 1.0
check "longest silence from then to the stop (s)" "$longest_silence" -le 0.200
check "share of that time with sound" "$audible" -ge 0.90

check "longest stall of the UI thread (ms)" "$(max_ui_stall)" -le 1000
siren_end
