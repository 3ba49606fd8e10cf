# shellcheck shell=bash
# What the recorded siren tests share. A test is run as
#   bash TEST.sh SIREN_DRIVER WAVSTAT
# and starts with:
#   source "$(dirname "$0")/siren_lib.sh"
#   siren_begin "$@"
# A figure off its bound is recorded (expect_number) and the test goes on, so that one
# run shows every figure; finish fails the test if any was. Anything that keeps the
# test from measuring (no sound server, a driver that does not answer) fails it at once
# (fail). These words, the same in every test, come from ../lib/common.sh.

set -u

SIREN_TEST_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib/sound.sh
source "$SIREN_TEST_DIR/../lib/sound.sh"

DRIVER_PID=
DRIVER_LOG=

siren_begin() {
  DRIVER=${1:?usage: $0 SIREN_DRIVER WAVSTAT}
  WAVSTAT=${2:?usage: $0 SIREN_DRIVER WAVSTAT}
  export QT_QPA_PLATFORM=offscreen
  # What the player does, in the driver's log, should a check fail.
  export QT_LOGGING_RULES=zelvo.siren.debug=true
  at_exit driver_kill
  at_failure _driver_show_log
}

# When the test fails: what the player did, from the driver's log.
_driver_show_log() {
  [ -n "$DRIVER_LOG" ] && [ -f "$DRIVER_LOG" ] && sed 's/^/driver: /' "$DRIVER_LOG"
  return 0
}

# Starts the driver with ARGS (a schedule, see siren_driver.cpp); with "-" among them it
# takes further actions from `drive`. Its log is $DRIVER_LOG.
driver_start() {
  DRIVER_LOG=$SOUND_DIR/driver-$((++_driver_runs)).log
  mkfifo "$SOUND_DIR/control-$_driver_runs"
  "$DRIVER" "$@" <"$SOUND_DIR/control-$_driver_runs" >"$DRIVER_LOG" 2>&1 &
  DRIVER_PID=$!
  exec 3>"$SOUND_DIR/control-$_driver_runs"
  wait_until 10 grep -q '^start ' "$DRIVER_LOG" || fail "the driver did not start"
}
_driver_runs=0

drive() {
  local count
  count=$(grep -c "^$1 " "$DRIVER_LOG")
  echo "$1" >&3
  wait_until 10 _driver_did "$1" "$((count + 1))" || fail "the driver did not $1 within 10 s"
}

_driver_did() {
  [ "$(grep -c "^$1 " "$DRIVER_LOG")" -ge "$2" ]
}

# Waits for the driver to end by itself (its schedule quits it) or after "quit"; fails
# the test unless it ends within SECONDS (default 15) with status 0.
driver_wait() {
  local status seconds=${1:-15}
  exec 3>&-
  wait_until "$seconds" _driver_ended || fail "the driver did not end within $seconds s"
  wait "$DRIVER_PID"
  status=$?
  DRIVER_PID=
  [ "$status" -eq 0 ] || fail "the driver ended with status $status"
}

# Silences the siren, lets the recording go on half a second, then ends the driver and
# the recording.
driver_stop_and_finish() {
  drive stop
  sleep 0.5
  drive quit
  driver_wait
  sound_record_stop
}

_driver_ended() {
  ! kill -0 "$DRIVER_PID" 2>/dev/null
}

driver_kill() {
  [ -n "$DRIVER_PID" ] && kill -KILL "$DRIVER_PID" 2>/dev/null
  DRIVER_PID=
}

# The epoch time of the Nth (1 = first; default: the last) ACTION the driver did.
event_time() {
  awk -v a="$1" -v n="${2:-0}" '$1 == a { t[++c] = $2 } END {
    if (c == 0) exit 1; print (n == 0 ? t[c] : t[n]) }' "$DRIVER_LOG"
}

# The same, as a position in the current recording.
event_rec() {
  local t
  t=$(event_time "$@") || fail "the driver never did $1"
  sound_rec_time "$t"
}

max_ui_stall() {
  sed -n 's/^max_ui_stall_ms=//p' "$DRIVER_LOG"
}

# Runs wavstat on FILE with OPTIONS; its figures go to the associative array SIREN
# (${SIREN[onset]}, ${SIREN[longest_silence]}, ${SIREN[audible]}, ...).
measure() {
  sound_measure "$@" || fail "wavstat $* failed"
}

# Checks the siren in recording REC up to position TO (the stop): first heard no later
# than LIMIT seconds after position SINCE ("time from WHAT to the siren"), then sounding
# on, without a silence over 200 ms and audible 90 % of the time. Measured from position
# FROM, or from the recording's start when FROM is empty (the siren may start before
# the recording does).
check_siren_sounds() {
  local what=$1 since=$2 limit=$3 from=$4 to=$5 rec=$6
  measure ${from:+--from "$from"} --to "$to" "$rec"
  expect_number "siren heard" "${SIREN[onset]}" -ge 0
  expect_number "time from $what to the siren (s)" "$(awk -v a="${SIREN[onset]}" -v b="$since" 'BEGIN { print a - b }')" -le "$limit"
  expect_number "longest silence from then to the stop (s)" "${SIREN[longest_silence]}" -le 0.200
  expect_number "share of that time with sound" "${SIREN[audible]}" -ge 0.90
}

# Prints the start of every beginning of the siren in FILE between FROM and TO: its
# first tenth of a second, nearly silent but not silent (-60 to -30 dBFS), for at least
# 50 ms on end. An underrun is silence, and a fade-out lasts a couple of milliseconds;
# neither looks like this.
siren_beginnings() {
  "$WAVSTAT" --no-frequency --windows --from "$2" --to "$3" "$1" | awk '
    $1 != "window" { next }
    { soft = ($3 >= -60 && $3 < -30) }
    soft && run == 0 { start = $2 }
    soft { run++ }
    !soft { if (run >= 5) print start; run = 0 }
    END { if (run >= 5) print start }'
}
