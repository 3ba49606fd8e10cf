#!/bin/bash
# The siren's onset: how long after an alarm's datagram leaves the sender the siren is
# heard, with the real program on the end-to-end bench (Xvfb + icewm, the alarm sent
# from another network namespace), recorded from the null sink's monitor of a private
# sound server (tests/lib/sound.sh) with parec at 20 ms latency.
#
# Onset: the first 5 ms window at -40 dBFS or more after the moment of sending. That
# moment is placed in the recording from its end (samples / rate - (stop - sent)), which
# does not depend on when the recorder flushes. The same is done, in the same run, for a
# reference: a pacat stream at 50 ms latency, fed at the pace it plays, switching from
# zeros to a tone (onset-probe tone); its onset shows what the method itself adds.
#
# Cases, each for the output at 100 % and for the output muted at 10 % (which the
# program raises): the first alarm after start-up, alarms after a quiet time (the
# program's stream idle for QUIET_SECONDS), and a run of alarms a second apart, each
# closed with "Fechar".
#
#   bash bench/siren/onset.sh BUILD_DIR [pulseaudio|pipewire]...   (both by default)
# Environment: STARTUP_RUNS (3), QUIET_RUNS (2), QUIET_SECONDS (30), RUN_ALARMS (6),
# REFERENCE_RUNS (4); ONSET_REPORT=FILE keeps a copy of the figures.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [SERVER]...}" && pwd) || exit 2
shift
if [ -z "${ONSET_SERVER:-}" ]; then
  servers=("$@")
  [ "${#servers[@]}" -gt 0 ] || servers=(pulseaudio pipewire)
  status=0
  for server in "${servers[@]}"; do
    ONSET_SERVER=$server SOUND_SERVER=$server bash "$0" "$BUILD" || status=1
  done
  exit "$status"
fi

STARTUP_RUNS=${STARTUP_RUNS:-3} QUIET_RUNS=${QUIET_RUNS:-2} QUIET_SECONDS=${QUIET_SECONDS:-30}
RUN_ALARMS=${RUN_ALARMS:-6} REFERENCE_RUNS=${REFERENCE_RUNS:-4}
PROBE=$BUILD/bench/onset-probe
# shellcheck source=../../tests/lib/e2e.sh
source "$HERE/../../tests/lib/e2e.sh"
e2e_use_sound
for tool in "$BUILD/app/zelvo" "$BUILD/send/zelvo-send" "$BUILD/tests/tools/wavstat/wavstat" "$PROBE"; do
  [ -x "$tool" ] || { echo "missing $tool: build $BUILD first" >&2; exit 2; }
done
e2e_begin "$BUILD/app/zelvo" "$BUILD/send/zelvo-send" "$BUILD/tests/tools/wavstat/wavstat"
# shellcheck disable=SC2034 # read by sound_record_start
SOUND_RECORD_LATENCY_MS=20
FIGURES=$TEST_TMP/onsets
: >"$FIGURES"

# Milliseconds from epoch SINCE to the first 5 ms at -40 dBFS or more in FILE, a
# recording stopped at epoch STOP; "none" when nothing sounds.
onset_after() {
  local since=$1 stop=$2 file=$3 duration from
  sound_measure --no-frequency "$file" || fail "wavstat could not read $file"
  duration=${SIREN[duration]}
  from=$(calc "$duration - ($stop - $since)")
  sound_measure --no-frequency --window-ms 5 --sound-db -40 --from "$from" "$file" ||
    fail "wavstat could not read $file"
  awk -v o="${SIREN[onset]}" -v f="$from" 'BEGIN { if (o < 0) print "none"; else printf "%.0f\n", (o - f) * 1000 }'
}

# One alarm to the receiver, recorded; its onset goes to the figures under CASE. The
# alarm is then closed with "Fechar".
measure_alarm() {
  local case=$1 rec=$TEST_TMP/alarm-$((++alarms)).wav sent stop onset window
  sound_record_start "$rec"
  sent=$(netns_exec tx "$PROBE" send "$RX_ADDR" | awk '$1 == "sent" { print $2 }')
  [ -n "$sent" ] || fail "the alarm was not acknowledged"
  sleep 1
  stop=$(epoch_now)
  sound_record_stop
  onset=$(onset_after "$sent" "$stop" "$rec")
  echo "$ONSET_SERVER $case $onset" | tee -a "$FIGURES"
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  alarm_close_all "$window" "$RECEIVER_PID" || fail "could not close the alarm"
}
alarms=0

measure_reference() {
  local rec=$TEST_TMP/reference-$((++alarms)).wav switch stop
  sound_record_start "$rec"
  "$PROBE" tone 0.5 0.4 2>"$TEST_TMP/tone.err" |
    pacat --playback --device=cap --latency-msec=50 --raw --rate=22050 --channels=1 --format=s16le
  switch=$(awk '$1 == "switch" { print $2 }' "$TEST_TMP/tone.err")
  sleep 0.2
  stop=$(epoch_now)
  sound_record_stop
  echo "$ONSET_SERVER reference $(onset_after "$switch" "$stop" "$rec")" | tee -a "$FIGURES"
}

output_muted_low() {
  pactl set-sink-mute cap 1 && pactl set-sink-volume cap 10%
}

output_full() {
  pactl set-sink-mute cap 0 && pactl set-sink-volume cap 100%
}

restart_receiver() {
  [ -n "${RECEIVER_PID:-}" ] && zelvo_stop "$RECEIVER_PID"
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
  sleep 2
}

step "$ONSET_SERVER: hosts and the receiver"
netns_receiver_and_sender || fail "could not build the hosts"
for _ in $(seq 1 "$REFERENCE_RUNS"); do measure_reference; done
for volume in full muted_low; do
  step "$ONSET_SERVER, output $volume: first alarm after start-up"
  for _ in $(seq 1 "$STARTUP_RUNS"); do
    "output_$volume"
    restart_receiver
    measure_alarm "startup_$volume"
  done
  step "$ONSET_SERVER, output $volume: a run of alarms"
  for _ in $(seq 1 "$RUN_ALARMS"); do
    "output_$volume"
    sleep 1
    measure_alarm "run_$volume"
  done
  step "$ONSET_SERVER, output $volume: alarms after $QUIET_SECONDS s of quiet"
  for _ in $(seq 1 "$QUIET_RUNS"); do
    "output_$volume"
    sleep "$QUIET_SECONDS"
    measure_alarm "quiet_$volume"
  done
done
output_full
for _ in $(seq 1 "$REFERENCE_RUNS"); do measure_reference; done

step "$ONSET_SERVER: onsets in ms (median, worst: every one)"
awk '{ v[$2] = v[$2] " " $3 } END { for (c in v) print c, v[c] }' "$FIGURES" | sort |
  while read -r case values; do
    # shellcheck disable=SC2086
    sorted=$(printf '%s\n' $values | sort -n | paste -sd ' ')
    # shellcheck disable=SC2086 # the values, one a word
    printf '%-9s %-18s median %5s  worst %5s   %s\n' "$ONSET_SERVER" "$case" \
      "$(printf '%s\n' $sorted | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')" \
      "$(printf '%s\n' $sorted | tail -n1)" "$sorted"
  done | tee -a "${ONSET_REPORT:-/dev/null}"
finish
