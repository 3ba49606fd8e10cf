#!/bin/bash
# shellcheck disable=SC2034  # the figures are read by net/report.sh
# Network benchmarks of the real zelvo binary on the end-to-end bench (Xvfb + icewm,
# network namespaces), each figure beside a baseline taken in the same run:
#   - acknowledgement round trip, alarms one at a time, beside bare-responder (a blocking
#     recvfrom/sendto loop), listener-only (the program's UdpServer, nothing behind it)
#     and handover-only (the same, handing each alarm to an idle Qt event loop);
#   - paced bursts of alarms: share acknowledged (beside bare-responder), time from the
#     last datagram to its text in the window (beside single alarms to the idle
#     program), and whether the window's event loop kept answering (beside the idle
#     program); then a steady stream the window keeps up with;
#   - idle CPU and wake-ups (beside the baselines) and resident memory along the way;
#   - start-up until the tray icon shows and SIGTERM until exit (beside bare-tray).
# Needs root (or user namespaces). Takes about six minutes, and up to two and a half more
# to close the pending alarms at the end, one a second and a half (see below).
#
#   bash bench/run.sh [BUILD_DIR]        (BUILD_DIR: build by default)
# Environment: RTT_BLOCKS, RTT_PER_BLOCK, RTT_PACED_BLOCKS, RTT_PACED_PER_BLOCK,
# RTT_PACED_US, BURST_COUNT, BURST_RATE, STREAM_COUNT, STREAM_RATE, IDLE_SECONDS,
# LIFE_RUNS, FLOOR_RUNS_N change the sizes; BENCH_REPORT=FILE keeps a copy of the
# figures; NO_SOUND=1 runs without a sound server; ROUND_TRIPS_ONLY=1 measures only the
# round trips (about two minutes), for pairs of runs taken close together.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd) || exit 2
RTT_BLOCKS=${RTT_BLOCKS:-10} RTT_PER_BLOCK=${RTT_PER_BLOCK:-1000}
RTT_PACED_BLOCKS=${RTT_PACED_BLOCKS:-5} RTT_PACED_PER_BLOCK=${RTT_PACED_PER_BLOCK:-400} RTT_PACED_US=${RTT_PACED_US:-2000}
BURST_COUNT=${BURST_COUNT:-10000} BURST_RATE=${BURST_RATE:-5000}
STREAM_COUNT=${STREAM_COUNT:-10000} STREAM_RATE=${STREAM_RATE:-1000}
IDLE_SECONDS=${IDLE_SECONDS:-60} LIFE_RUNS=${LIFE_RUNS:-5} FLOOR_RUNS_N=${FLOOR_RUNS_N:-5}

source "$HERE/../tests/lib/e2e.sh"
source "$HERE/net/measure.sh"
source "$HERE/net/lifecycle.sh"
source "$HERE/net/traffic.sh"
LOAD=$BUILD/tests/tools/load/zelvo-load
XWATCH=$BUILD/bench/net/zelvo-xwatch
BARE_TRAY=$BUILD/bench/net/bare-tray
BARE_RESPONDER=$BUILD/bench/net/bare-responder
LISTENER_ONLY=$BUILD/bench/net/listener-only
HANDOVER_ONLY=$BUILD/bench/net/handover-only
bench_start "$BUILD" "$LOAD" "$XWATCH" "$BARE_TRAY" "$BARE_RESPONDER" "$LISTENER_ONLY" "$HANDOVER_ONLY"

step "hosts: rx/tx for zelvo; brx/btx, lrx/ltx and hrx/htx, with the same addresses, for the baselines"
netns_receiver_and_sender || fail "could not build the hosts"
for pair in b l h; do
  { netns_create "${pair}rx" && netns_create "${pair}tx" && netns_link "${pair}rx" "$RX_ADDR/24" "${pair}tx" "$TX_ADDR/24"; } ||
    fail "could not build the baseline hosts"
done

if [ "${ROUND_TRIPS_ONLY:-0}" != 1 ]; then
  step "start-up and shutdown, $LIFE_RUNS lives each"
  phase_lifecycle "$LIFE_RUNS"
fi

step "the program under test and the three baseline receivers"
netns_start brx "$BARE_RESPONDER" "$RX_ADDR" >"$TEST_TMP/bare.out" 2>"$TEST_TMP/bare.err" || fail "no bare responder"
bare=$NETNS_PID
track_pid "$bare" bare-responder
at_exit "{ kill -KILL $bare; wait $NETNS_JOB; } 2>/dev/null"
netns_start lrx "$LISTENER_ONLY" "$RX_ADDR" >"$TEST_TMP/listener.out" 2>"$TEST_TMP/listener.err" ||
  fail "no listener-only"
listener=$NETNS_PID
track_pid "$listener" listener-only
at_exit "{ kill -KILL $listener; wait $NETNS_JOB; } 2>/dev/null"
netns_start hrx "$HANDOVER_ONLY" "$RX_ADDR" >"$TEST_TMP/handover.out" 2>"$TEST_TMP/handover.err" ||
  fail "no handover-only"
handover=$NETNS_PID
track_pid "$handover" handover-only
at_exit "{ kill -KILL $handover; wait $NETNS_JOB; } 2>/dev/null"
zelvo_start rx
zelvo=$ZELVO_PID ZELVO_UNDER_TEST=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$zelvo" 1
check "port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "the window stayed up" wait_until 30 eval '! alarm_window_visible "$zelvo"'
sleep 5
RSS_START=$(proc_rss_kb "$zelvo") THREADS_START=$(proc_threads "$zelvo")

[ "${ROUND_TRIPS_ONLY:-0}" = 1 ] && IDLE_SECONDS=1
step "idle for $IDLE_SECONDS s, only the tray icon showing"
IDLE_THREADS_FILE=$TEST_TMP/idle1.threads
mapfile -t idle < <(measure_idle "$IDLE_SECONDS" "$zelvo" "$bare" "$listener")
read -r _ IDLE_MS IDLE_PCT IDLE_TICKS IDLE_WAKE IDLE_LWAKE <<<"${idle[0]}"
read -r _ BIDLE_MS BIDLE_PCT BIDLE_TICKS BIDLE_WAKE _ <<<"${idle[1]}"
read -r _ LIDLE_MS LIDLE_PCT LIDLE_TICKS LIDLE_WAKE LIDLE_LWAKE <<<"${idle[2]}"
RSS_IDLE=$(proc_rss_kb "$zelvo")

step "first alarm: the window comes up"
load_run C tx "$LOAD" burst "$RX_ADDR" 1 0 --local rajada || fail "the first alarm failed"
window=$(wait_alarm_window "$zelvo") || fail "no alarm window"
sleep 2
RSS_FIRST=$(proc_rss_kb "$zelvo")
values_of IP "$XWATCH" "$window" --ping-ms 50 --spot "$BLINK_XY" --duration 5

step "round trips: $RTT_BLOCKS turns of $RTT_PER_BLOCK alarms one at a time to each receiver"
phase_round_trips RTT "$RTT_BLOCKS" "$RTT_PER_BLOCK"
step "round trips again, one alarm every $RTT_PACED_US us at most"
phase_round_trips RTTP "$RTT_PACED_BLOCKS" "$RTT_PACED_PER_BLOCK" --every-us "$RTT_PACED_US"
RSS_RTT=$(proc_rss_kb "$zelvo")
if [ "${ROUND_TRIPS_ONLY:-0}" = 1 ]; then
  source "$HERE/net/report.sh"
  print_round_trips | tee "$TEST_TMP/report.txt"
  [ -n "${BENCH_REPORT:-}" ] && cp "$TEST_TMP/report.txt" "$BENCH_REPORT"
  exit 0
fi

step "text on screen after single alarms to the idle program, $FLOOR_RUNS_N times"
phase_text_floor "$window" "$FLOOR_RUNS_N"

step "burst: $BURST_COUNT alarms at $BURST_RATE a second, to the bare responder and to zelvo"
phase_burst_bare "$BURST_COUNT" "$BURST_RATE"
phase_burst_zelvo "$window" "$BURST_COUNT" "$BURST_RATE" yes
sleep 2
RSS_BURST=$(proc_rss_kb "$zelvo") THREADS_BURST=$(proc_threads "$zelvo")
check "zelvo ended during the burst" zelvo_running "$zelvo"
# Memory kept after a burst may be the heap's high-water mark rather than a leak: a
# second burst tells them apart, and a steady stream the window keeps up with.
phase_burst_zelvo "$window" "$BURST_COUNT" "$BURST_RATE" yes
sleep 2
RSS_BURST2=$(proc_rss_kb "$zelvo")
step "steady stream: $STREAM_COUNT alarms at $STREAM_RATE a second"
phase_burst_zelvo "$window" "$STREAM_COUNT" "$STREAM_RATE" no
sleep 2
RSS_STREAM=$(proc_rss_kb "$zelvo")

step "window closed; idle again for $IDLE_SECONDS s"
# The single alarms, bursts and stream leave up to 100 distinct alarms pending (the
# window keeps no more): "Fechar" closes one at a time, and the buttons take the next
# click only a second after it (the click helper waits a second and a half).
for _ in $(seq 100); do
  alarm_window_visible "$zelvo" || break
  alarm_click_fechar "$window"
  sleep 0.1
done
check "the window stayed up after Fechar" wait_until 10 eval '! alarm_window_visible "$zelvo"'
sleep 5
RSS_CLOSED=$(proc_rss_kb "$zelvo")
IDLE_THREADS_FILE=$TEST_TMP/idle2.threads
read -r _ IDLE2_MS IDLE2_PCT IDLE2_TICKS IDLE2_WAKE IDLE2_LWAKE < <(measure_idle "$IDLE_SECONDS" "$zelvo")
zelvo_check_stderr "$zelvo"

source "$HERE/net/report.sh"
print_report | tee "$TEST_TMP/report.txt"
[ -n "${BENCH_REPORT:-}" ] && cp "$TEST_TMP/report.txt" "$BENCH_REPORT"
exit 0
