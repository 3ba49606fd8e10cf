#!/bin/bash
# Siren continuity: one alarm, then eight more half a second apart, then "Silenciar",
# played through the program's SirenPlayer and through a stock QSoundEffect looping the
# same siren, each recorded from a private PulseAudio server (tests/lib/sound.sh).
# For every run it prints, between the first alarm and the stop: the longest silence,
# the share of the time with any sound (-60 dBFS and up: the siren's soft start counts)
# and the share with the siren at full level (-30 dBFS and up).
#
#   bash bench/siren/storm.sh BUILD_DIR [RUNS]     (RUNS: 5 by default)
set -u
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../tests/lib/sound.sh"
PLAYER=$BUILD/bench/storm_player
WAVSTAT=$BUILD/tests/tools/wavstat/wavstat
export QT_QPA_PLATFORM=offscreen

schedule="0.3:play 1.3:play 1.8:play 2.3:play 2.8:play 3.3:play 3.8:play 4.3:play 4.8:play 5.8:stop 6.3:quit"

sound_server_start
printf '%-7s %4s %18s %14s %14s\n' player run longest_silence_ms audible_pct loud_pct
for player in siren effect; do
  for run in $(seq 1 "$RUNS"); do
    rec=$SOUND_DIR/$player-$run.wav
    log=$SOUND_DIR/$player-$run.log
    sound_record_start "$rec"
    # shellcheck disable=SC2086
    "$PLAYER" "$player" $schedule >"$log" 2>&1
    sound_record_stop
    first=$(sound_rec_time "$(awk '$1 == "play" { print $2; exit }' "$log")")
    stop=$(sound_rec_time "$(awk '$1 == "stop" { print $2 }' "$log")")
    sound_measure --no-frequency --from "$first" --to "$stop" "$rec" || fail "wavstat could not read $rec"
    awk -v p="$player" -v r="$run" -v s="${SIREN[longest_silence]}" -v a="${SIREN[audible]}" -v l="${SIREN[loud]}" -v o="${SIREN[onset]}" -v f="$first" \
      'BEGIN { if (o < 0) { printf "%-7s %4d %18s %14s %14s\n", p, r, "no sound", "-", "-"; exit }
               printf "%-7s %4d %18.0f %14.1f %14.1f\n", p, r, s * 1000, a * 100, l * 100 }'
  done
done
