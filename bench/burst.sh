#!/bin/bash
# The alarm storm alone: RUNS bursts of COUNT alarms at RATE a second to the real zelvo
# on the end-to-end bench (Xvfb + icewm, network namespaces), the window up throughout.
# For each burst: every alarm acknowledged?, the time from the last datagram to its text
# on the screen, and the window's event loop pinged every PING_MS through the X server
# (_NET_WM_PING, answered only by the UI thread): its slowest answer is the longest stall.
# A quicker companion of run.sh, which measures much more. Needs root (or user namespaces).
#
#   bash bench/burst.sh [BUILD_DIR]        (BUILD_DIR: build by default)
# Environment: BURST_COUNT (10000), BURST_RATE (5000), BURST_RUNS (5), BURST_PING_MS (10);
# NO_SOUND=1 runs without a sound server. BURST_A11Y says what listens on the
# accessibility bus: "none" (default: no accessibility bus, as on a desktop without one),
# "bus" (a session bus and the accessibility bus started before the program, which joins
# it, with nothing listening) or "reader" (the same, and the real screen reader Orca
# started after the program, speaking through speech-dispatcher's dummy output; see
# tests/lib/screen_reader.sh).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd) || exit 2
BURST_COUNT=${BURST_COUNT:-10000} BURST_RATE=${BURST_RATE:-5000} BURST_RUNS=${BURST_RUNS:-5}
BURST_PING_MS=${BURST_PING_MS:-10} BURST_A11Y=${BURST_A11Y:-none}
case $BURST_A11Y in none | bus | reader) ;; *) echo "BURST_A11Y: none, bus or reader" >&2; exit 2 ;; esac

source "$HERE/../tests/lib/e2e.sh"
source "$HERE/net/measure.sh"
source "$HERE/net/traffic.sh"
LOAD=$BUILD/tests/tools/load/zelvo-load
XWATCH=$BUILD/bench/net/zelvo-xwatch
bench_start "$BUILD" "$LOAD" "$XWATCH"
if [ "$BURST_A11Y" != none ]; then
  source "$HERE/../tests/lib/session_bus.sh"
  source "$HERE/../tests/lib/screen_reader.sh"
  screen_reader_available || fail "BURST_A11Y=$BURST_A11Y needs the test packages (scripts/install-deps.sh test)"
  check "no session bus" session_bus_start
  check "no accessibility bus" a11y_bus_start
fi

netns_receiver_and_sender || fail "could not build the hosts"
zelvo_start rx
zelvo=$ZELVO_PID ZELVO_UNDER_TEST=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$zelvo" 1
if [ "$BURST_A11Y" = reader ]; then
  check "Orca did not start" screen_reader_start
  # What Orca spends is not the program's, but it shares the machine with it.
  reader_cpu_start=$(proc_cpu_ns "$SCREEN_READER_PID")
fi
check "port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "the window stayed up" wait_until 30 eval '! alarm_window_visible "$zelvo"'

step "first alarm: the window comes up"
load_run C tx "$LOAD" burst "$RX_ADDR" 1 0 --local rajada || fail "the first alarm failed"
window=$(wait_alarm_window "$zelvo") || fail "no alarm window"
sleep 2
values_of IP "$XWATCH" "$window" --ping-ms "$BURST_PING_MS" --spot "$BLINK_XY" --duration 5

for run in $(seq 1 "$BURST_RUNS"); do
  step "burst $run of $BURST_RUNS: $BURST_COUNT alarms at $BURST_RATE a second"
  phase_burst_zelvo "$window" "$BURST_COUNT" "$BURST_RATE" yes
  check "zelvo ended during the burst" zelvo_running "$zelvo"
done
zelvo_check_stderr "$zelvo"
accessibility="none (no accessibility bus)"
if [ "$BURST_A11Y" = bus ]; then
  accessibility="accessibility bus up before the program, nothing listening"
elif [ "$BURST_A11Y" = reader ]; then
  accessibility="accessibility bus and Orca listening; Orca used $(calc "($(proc_cpu_ns "$SCREEN_READER_PID") - $reader_cpu_start) / 1e9") s CPU, said $(screen_reader_said | wc -l) utterances"
fi

cat <<REPORT
== Bursts of $BURST_COUNT alarms at $BURST_RATE/s, $BURST_RUNS runs ($(date -u +%F))
zelvo: $BUILD/app/zelvo; sound server: $SOUND_SETUP
accessibility: $accessibility
load average at the start: $LOAD_AVERAGE_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg)
idle with the window up: pings every $BURST_PING_MS ms, p50 ${IP[ping_p50_ms]} ms, slowest ${IP[ping_max_ms]} ms
(text: last datagram sent to the message label showing it; pings: answered/sent, every $BURST_PING_MS ms;
 blink: longest time the background kept one colour while watched)
rate        acked           rcvbuf  ack   sent in       text        pings   p50      slowest     blink       OCR
$(printf '%s\n' "${ZB_ROWS[@]}")
CPU time of zelvo's threads and of the desktop from the start of each burst until its text showed:
$(printf '  %s\n' "${ZB_THREAD_ROWS[@]}")
REPORT
exit 0
