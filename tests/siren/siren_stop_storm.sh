#!/bin/bash
# "Silenciar" in the middle of a storm of alarms: the siren is silent within 200 ms and
# stays silent; the next alarm brings it back, and it then loops on by itself, past the
# end of the sound (31.7 s) and back to its start, without falling silent.
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

sound_server_start
rec=$SOUND_DIR/stop-storm.wav
sound_record_start "$rec"
driver_start 0.3:play 0.8:play 1.3:play 1.8:play 2.3:play 2.55:stop 4.0:play 37.0:stop 37.5:quit
driver_wait 60
sound_record_stop

stop=$(event_rec stop 1)
again=$(event_rec play 6)
final=$(event_rec stop 2)

# Windows of 10 ms: the last one counted ends where the next alarm begins.
before_again=$(awk -v a="$again" 'BEGIN { print a - 0.01 }')
measure --from "$stop" --to "$before_again" "$rec"
echo "stop at $stop s; sound after it until ${SIREN[last_sound]} s"
expect_number "sound after the stop until (s after the stop)" "$(awk -v a="${SIREN[last_sound]}" -v b="$stop" 'BEGIN { print (a < 0 ? 0 : a - b) }')" -le 0.200
measure --from "$(awk -v s="$stop" 'BEGIN { print s + 0.2 }')" --to "$before_again" "$rec"
expect_number "sound between 200 ms after the stop and the next alarm (onset)" "${SIREN[onset]}" -eq -1

check_siren_sounds "the next alarm" "$again" 1.0 "$again" "$final" "$rec"
expect_number "loud share (the loop comes round)" "${SIREN[loud]}" -ge 0.90

measure --from "$final" "$rec"
expect_number "sound after the final stop until (s after it)" "$(awk -v a="${SIREN[last_sound]}" -v b="$final" 'BEGIN { print (a < 0 ? 0 : a - b) }')" -le 0.200

# After a full turn of the loop the siren begins anew: the soft start, once. The next
# alarm found the siren silent, so it began past its soft start.
mapfile -t beginnings < <(siren_beginnings "$rec" "$again" "$final")
echo "beginnings of the siren at: ${beginnings[*]}"
expect_number "beginnings heard after the next alarm" "${#beginnings[@]}" -eq 1
# What the sink held of the siren when it was silenced must not come back with the next
# alarm: the first thing heard after it is the siren from the end of its soft start, whose
# pitch there is about 1,075 Hz and rising (a piece of the old sound would be anywhere
# between 600 and 1,400 Hz).
measure --from "$again" --to "$final" "$rec"
first_pitch=$("$WAVSTAT" --windows --from "${SIREN[onset]}" --to "$(awk -v o="${SIREN[onset]}" 'BEGIN { print o + 0.02 }')" "$rec" |
  awk '$1 == "window" && $3 >= -30 { print $5; exit }')
expect_number "pitch of the first 10 ms heard after the next alarm (Hz)" "${first_pitch:-0}" -ge 1030
expect_number "pitch of the first 10 ms heard after the next alarm (Hz)" "${first_pitch:-0}" -le 1300
# The siren began 0.1 s into the sound, so the loop comes round 0.1 s sooner.
expect_number "loop came round after (s)" "$(awk -v a="${beginnings[0]:--1}" -v b="${SIREN[onset]}" 'BEGIN { print a - b }')" -ge 31.5
expect_number "loop came round after (s), underruns delaying it" "$(awk -v a="${beginnings[0]:--1}" -v b="${SIREN[onset]}" 'BEGIN { print a - b }')" -le 32.1

expect_number "longest stall of the UI thread (ms)" "$(max_ui_stall)" -le 1000
finish
