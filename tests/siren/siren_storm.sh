#!/bin/bash
# A storm of alarms: one, then eight more half a second apart, as a sender that gets no
# acknowledgement resends. Every alarm restarts the siren from its beginning, and the
# siren never falls silent meanwhile: from the first sound to the stop, no silence
# longer than 200 ms and sound at least 90 % of the time.
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

sound_server_start
rec=$SOUND_DIR/storm.wav
sound_record_start "$rec"
driver_start 0.3:play 1.3:play 1.8:play 2.3:play 2.8:play 3.3:play 3.8:play 4.3:play 4.8:play \
  5.8:stop 6.3:quit
driver_wait
sound_record_stop

first=$(event_rec play 1)
stop=$(event_rec stop)
echo "first play at $first s, stop at $stop s of the recording"
check_siren_sounds "the first play" "$first" 1.0 "$first" "$stop" "$rec"
expect_number "median pitch (Hz)" "${SIREN[freq_median]}" -ge 600
expect_number "median pitch (Hz)" "${SIREN[freq_median]}" -le 1400

# Every alarm that finds the siren sounding is heard as its beginning, within 200 ms of
# it. (The first found it silent: the siren then begins past its soft start.)
mapfile -t beginnings < <(siren_beginnings "$rec" "$first" "$stop")
echo "beginnings of the siren at: ${beginnings[*]}"
expect_number "beginnings heard" "${#beginnings[@]}" -eq 8
for i in $(seq 2 9); do
  play=$(event_rec play "$i")
  delay=-1
  for b in "${beginnings[@]}"; do
    delay=$(awk -v b="$b" -v p="$play" 'BEGIN { d = b - p; if (d >= -0.02 && d <= 1) { print d; exit 0 } exit 1 }') && break
    delay=-1
  done
  expect_number "alarm $i heard as a beginning within (s)" "$delay" -ge -0.02
  expect_number "alarm $i heard as a beginning within (s)" "$delay" -le 0.200
done

expect_number "longest stall of the UI thread (ms)" "$(max_ui_stall)" -le 1000
finish
